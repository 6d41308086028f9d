// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What ffprobe and ffmpeg find in a recorded file.
#include <QString>

struct MediaInfo {
	bool readable = false;
	QString videoCodec;
	int width = 0;
	int height = 0;
	QString audioCodec;
	int audioChannels = 0;
	double durationSeconds = 0;
	QString error;
};

MediaInfo probeMedia(const QString &path);

// Mean and peak level of the file's audio in dBFS (ffmpeg's volumedetect);
// false when ffmpeg could not measure it.
bool measureAudio(const QString &path, double *meanDb, double *peakDb);
