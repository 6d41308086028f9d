// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// How much of a take survived a writer that ended without finishing it, read
// from the container's own structure: no decoding, no outside tools.

#include "file-types.hpp"

#include <QString>

class QIODevice;

enum class TakeMedia {
	// Holds video a player can open.
	Playable,
	// Holds video, but a player cannot find it: a standard MP4/MOV whose
	// index (the moov box) was never written.
	NoIndex,
	// Holds no video at all: missing, empty, or only the container's header.
	NoMedia,
	// Could not be read (too many open files, no permission, an I/O error):
	// nothing is known about it, so nothing may be done to it.
	Unreadable,
};

// One recording file of the given type. OBS hands a writer audio only once
// the first video frame reached it, so any media packet means video. A
// symbolic link is not followed (it is no writer's file) and counts as
// unreadable. On Unreadable `readError` (may be null) receives the reason.
TakeMedia inspectTakeFile(const QString &path, FileType type, QString *readError = nullptr);

// One MPEG-TS segment of an HLS take (the same check as an MPEG-TS file).
TakeMedia inspectTransportStream(const QString &path, QString *readError = nullptr);

// The same checks on any readable device (the fuzz target's, in memory).
// Never answers Unreadable: a device has no error to tell.
TakeMedia inspectTakeDevice(QIODevice &device, FileType type);
