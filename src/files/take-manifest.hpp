// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What a clip's working folder says about the take inside it: written when
// the clip starts, so that a take whose OBS died can still be saved under
// the name it was promised, and rewritten once with how the clip ended.

#include "file-types.hpp"

#include <QDateTime>
#include <QString>

#include <cstdint>

enum class TakeOutcome {
	// Still recording, or its OBS ended before the clip was finished.
	Open,
	Saved,
	// The user was told to check the working file.
	NeedsAttention,
	Discarded,
};

// An open take whose OBS ran on to its end but let go of the clip before its
// writer finished (it stopped answering): not a crash, and told as such.
enum class TakeLeftAt {
	// Nothing says so: its OBS crashed, was killed or lost power.
	Nowhere,
	Exit,
	ProfileSwitch,
};

struct TakeManifest {
	// The path reserved for the finished recording (an HLS take's folder).
	QString finalPath;
	// The name before any " (2)" numbering and the extension.
	QString baseName;
	QString targetName;
	QString targetUuid;
	FileType fileType = FileType::Mkv;
	uint32_t runNumber = 0;
	QDateTime startedAt;
	TakeOutcome outcome = TakeOutcome::Open;
	// An HLS take being moved entry by entry: the folder it goes to. The
	// manifest leaves the working folder last, so a move cut short is
	// finished by the recovery.
	QString movingTo;
	// Only ever added to an open take; an older version ignores it and
	// recovers the take as after a crash.
	TakeLeftAt leftAt = TakeLeftAt::Nowhere;
};

// Where the manifest of the clip in `workingFolder` lives. Its name starts
// with a dot, so a stray one is as hidden as the working folder itself.
QString takeManifestPath(const QString &workingFolder);

// Replaces the manifest in one step (a temporary file renamed over it): a
// reader sees the old or the new one, never half of either. Where that finds
// no room (a full disk), the manifest is rewritten in place instead, in the
// room every manifest keeps for its later rewrites.
bool writeTakeManifest(const QString &workingFolder, const TakeManifest &manifest);

// Notes in the manifest of a take still open that its OBS let go of it at
// `when`. Only ever replaced in one step: where that fails (a full disk) the
// note is missing and the take is recovered as after a crash, which loses
// nothing; an in-place rewrite cut short could lose the manifest. False when
// there is no open take's manifest or it could not be written. The caller
// must not wait on it without a bound: the disk may not answer.
bool markTakeLeftAt(const QString &workingFolder, TakeLeftAt when);

// False when there is no manifest or it cannot be read as one; a manifest
// that names no final path or an unknown file type counts as unreadable. A
// symbolic link in the manifest's place is not followed.
bool readTakeManifest(const QString &workingFolder, TakeManifest *manifest);

// The same reading of a manifest's text, for the fuzz target.
bool parseTakeManifest(const QByteArray &text, TakeManifest *manifest);

// Removes what a finished clip leaves in its working folder once its
// recording was moved out or discarded: an empty recording file, then the
// manifest and the folder, where nothing else is left in it. Whatever still
// has content stays for the user to check, with the manifest that says whose
// it is. File work only: any thread.
void removeEmptyWorkingFolder(const QString &workingFolder, const QString &workingFile);
