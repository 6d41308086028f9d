// ...but they must not use the view back.
#include "ui/dock.hpp"
