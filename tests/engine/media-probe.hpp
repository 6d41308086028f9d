// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What ffprobe and ffmpeg find in a recorded file.
#include <QString>
#include <QStringList>

struct MediaInfo {
	bool readable = false;
	QString videoCodec;
	int width = 0;
	int height = 0;
	QString audioCodec;
	int audioChannels = 0;
	// Each audio stream's title (or MP4 track name), in file order; empty
	// where it has none.
	QStringList audioTitles;
	double durationSeconds = 0;
	QString error;
};

MediaInfo probeMedia(const QString &path);

// Mean and peak level of the file's audio stream `track` (from 0) in dBFS
// (ffmpeg's volumedetect); false when ffmpeg could not measure it.
bool measureAudio(const QString &path, double *meanDb, double *peakDb, int track = 0);

// The encoder settings x264 wrote into the file's H.264 stream (its "x264 -
// core ... options: ..." message at the start); empty when the stream has
// none or could not be read.
QString x264Options(const QString &path);

// The file's video packets, in the order they are stored, have rising
// presentation times (no frame waits for a later one, as B-frames do);
// false also when ffprobe could not list them.
bool videoInPresentationOrder(const QString &path, QString *why);
