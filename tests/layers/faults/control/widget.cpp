// The controller with a widget in it.
#include "control/recording-controller.hpp"
#include <QPushButton>
