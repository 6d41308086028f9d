// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// An HLS take is a folder of segments and a playlist, saved as a new folder
// at its final name with its entries renamed into it one by one (about 1,800
// per recorded hour). The working folder's manifest says where they go and
// leaves last, so a take whose move was cut short (a kill, a power cut) is
// still whole across the two folders and the recovery finishes the move.

#include "no-replace-move.hpp"
#include "take-manifest.hpp"

#include <QString>

// Moves the take in `workingFolder` to `target` (which must not exist yet):
// the manifest first records the move, then the folder is made, the entries
// renamed, and the manifest and the working folder removed. An entry that
// cannot be moved puts back those already moved and takes the record back,
// so the take stays whole where it was. File work only: any thread.
MoveResult moveHlsTake(const QString &workingFolder, TakeManifest &take, const QString &target,
		       QString *osError = nullptr);

// Finishes a move the manifest records whose folder is there: the entries
// still in the working folder are renamed into it, never over anything, and
// the working folder goes. True when the take is whole at take.movingTo;
// false leaves everything where it is.
bool finishHlsMove(const QString &workingFolder, const TakeManifest &take, QString *osError = nullptr);
