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
};

// Where the manifest of the clip in `workingFolder` lives. Its name starts
// with a dot, so a stray one is as hidden as the working folder itself.
QString takeManifestPath(const QString &workingFolder);

// Replaces the manifest in one step (a temporary file renamed over it): a
// reader sees the old or the new one, never half of either.
bool writeTakeManifest(const QString &workingFolder, const TakeManifest &manifest);

// False when there is no manifest or it cannot be read as one; a manifest
// that names no final path or an unknown file type counts as unreadable.
bool readTakeManifest(const QString &workingFolder, TakeManifest *manifest);
