// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A finished MP4 or MOV file given its start timecode after its writer
// closed it: a timecode track (tmcd) whose one sample is the frame count of
// the first frame, referenced from the video track, as editors and ffprobe
// read it. No media byte moves and nothing already written is overwritten
// except, last, the four-byte type of the old index: the new index and the
// timecode sample are appended and synced first, and the old index is only
// then renamed to free space. A fragmented file, whose index comes before
// its fragments, is copied beside itself with the new index instead, and the
// copy, once whole and synced, renamed over it. A crash or a full disk at
// any point leaves a file that plays, with or without the timecode.

#include "take-timeline.hpp"

#include <QString>

#include <cstdint>

enum class TimecodeFlavour {
	// ISO base media (MP4): a null media header for the timecode track.
	Mp4,
	// QuickTime (MOV): a base media header with the timecode's own atom.
	QuickTime,
};

// Adds the start timecode `frameOfDay` (a frame count from midnight at
// `rate`, drop-frame at 29.97 and 59.94) to the file at `path`. False with
// `errorText` saying why when the file is not a finished MP4 or MOV with a
// video track (fragmented as ffmpeg's writer fragments it, or not), or
// cannot be written; the file then plays as it did.
bool addStartTimecode(const QString &path, TimecodeFlavour flavour, int64_t frameOfDay, FrameRate rate,
		      QString *errorText);

// The copy addStartTimecode() writes of a fragmented file at `path`, in the
// same folder. One left there was cut short with its process: the file at
// `path` is then still as it was recorded, and the copy can go.
QString timecodeCopyPath(const QString &path);

// The same for a finished MKV file: a Tags element with the tag TIMECODE
// ("HH:MM:SS:FF", ";" before the frames in drop-frame) for the segment and
// its video track, as FFmpeg writes its -timecode into Matroska, appended
// and synced first; then, in one write within the file's first bytes, the
// seek entry that leads to it and the segment's new size.
bool addMatroskaTimecode(const QString &path, int64_t frameOfDay, FrameRate rate, QString *errorText);
