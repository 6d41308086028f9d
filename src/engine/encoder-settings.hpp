// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "files/file-types.hpp"

#include <obs.hpp>

#include <QByteArray>

#include <cstdint>

struct config_data;
typedef struct config_data config_t;

// The audio bitrate in kbit/s when the profile gives none.
constexpr int fallbackAudioBitrate = 192;

// What the OBS profile says about its own recording's audio and rescaling,
// for recordings that match it. Owns both settings objects: it moves, and
// never copies.
struct ProfileEncoderSettings {
	QByteArray videoEncoderId;
	QByteArray audioEncoderId;
	OBSDataAutoRelease videoSettings = obs_data_create();
	OBSDataAutoRelease audioSettings = obs_data_create();
	int32_t rescaleWidth = -1;
	int32_t rescaleHeight = -1;

	bool hasRescale() const { return rescaleWidth >= 0 && rescaleHeight >= 0; }
};

enum class VideoEncoderKind : int {
	X264 = 1,
	Nvenc = 2,
};

struct WriterChoice {
	const char *outputId;
	const char *muxerSettings; // null when the writer needs none
};

bool isAdvancedOutputMode(config_t *profile);
bool isProfileRecordingUsable(config_t *profile, bool advanced);

// OBS's recording format as one of the concrete file types; `recognised`
// tells whether the profile named a format we know (an empty one counts).
FileType obsRecordingFileType(config_t *profile, bool *recognised = nullptr);
// The same for the host's current profile.
FileType obsRecordingFileType(bool *recognised = nullptr);

// `recordingOutput` is OBS's own recording output, or null; while it is
// active its audio (and video) encoder wins over the profile's keys.
ProfileEncoderSettings readProfileEncoderSettings(config_t *profile, obs_output_t *recordingOutput);
// The same for the host's current profile and recording.
ProfileEncoderSettings readProfileEncoderSettings();

bool isNvencAvailable();
WriterChoice writerForFileType(FileType type);
bool opusAllowed(FileType type);

int nvencDefaultBitrate(uint32_t sourceWidth, uint32_t sourceHeight, double frameRate);
// A new settings object; the caller releases it.
obs_data_t *defaultVideoSettings(VideoEncoderKind kind, uint32_t sourceWidth, uint32_t sourceHeight, double frameRate);
