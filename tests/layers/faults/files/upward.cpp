// A file of the lowest layer that reaches up to the engine.
#include "engine/clip-recording.hpp"
