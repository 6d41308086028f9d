// A file of the file layer that reaches up to the engine.
#include "engine/clip-recording.hpp"
