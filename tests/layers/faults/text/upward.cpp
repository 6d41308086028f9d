// The texts, under every layer, reaching up to the files.
#include "files/file-types.hpp"
