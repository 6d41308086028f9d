// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QIcon>

// The red dot and the amber pause bars that mark recorded and paused items,
// each drawn at 16 and 32 pixels (device pixel ratios 1 and 2).
QIcon paintRecordIcon();
QIcon paintPausedIcon();
