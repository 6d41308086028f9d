// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

// Buttons of the dock and its cards stay small enough for a narrow dock.
inline QString compactButtonStyle()
{
	return QStringLiteral("QPushButton { min-height: 0px; min-width: 0px; padding: 4px 7px; }");
}
