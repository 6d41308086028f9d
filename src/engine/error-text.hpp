// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

// Fills the caller's error text and reports failure, for the early returns
// of operations that fail with a fixed message.
inline bool failWith(QString *errorText, const QString &message)
{
	*errorText = message;
	return false;
}
