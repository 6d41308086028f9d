// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

enum class MoveResult {
	Moved,
	TargetExists,
	Failed,
};

// Renames a file or folder to `target` only when nothing is there: an
// existing target is never replaced, and that case is told apart from other
// failures. Both paths lie in one folder tree, so this is a rename; a
// folder is saved as a new folder with the user's usual permissions and its
// entries renamed into it. On Failed `osError` (may be null) receives the
// system's words for why.
MoveResult moveWithoutReplacing(const QString &source, const QString &target, QString *osError = nullptr);
