#pragma once

#include <QString>

// The pattern every file is named with unless the user sets another.
QString defaultNamingPattern();
