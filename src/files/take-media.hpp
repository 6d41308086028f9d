// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// How much of a take survived a writer that ended without finishing it, read
// from the container's own structure: no decoding, no outside tools.

#include "file-types.hpp"

#include <QString>

enum class TakeMedia {
	// Holds video a player can open.
	Playable,
	// Holds video, but a player cannot find it: a standard MP4/MOV whose
	// index (the moov box) was never written.
	NoIndex,
	// Holds no video at all: missing, empty, or only the container's header.
	NoMedia,
};

// One recording file of the given type. OBS hands a writer audio only once
// the first video frame reached it, so any media packet means video.
TakeMedia inspectTakeFile(const QString &path, FileType type);

// One MPEG-TS segment of an HLS take (the same check as an MPEG-TS file).
TakeMedia inspectTransportStream(const QString &path);
