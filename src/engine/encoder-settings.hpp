// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "files/file-types.hpp"

#include <obs.hpp>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct config_data;
typedef struct config_data config_t;

// The audio bitrate in kbit/s when the profile gives none.
constexpr int fallbackAudioBitrate = 192;

// What the OBS profile says about its own recording's encoders and
// rescaling, for recordings that match it. Owns both settings objects: it
// moves, and never copies.
struct ProfileEncoderSettings {
	// Empty when OBS's recording has no encoder an ISO can use.
	QByteArray videoEncoderId;
	QByteArray audioEncoderId;
	// Only the values OBS sets itself; the encoder brings its defaults.
	OBSDataAutoRelease videoSettings = obs_data_create();
	OBSDataAutoRelease audioSettings = obs_data_create();
	int32_t rescaleWidth = -1;
	int32_t rescaleHeight = -1;
	// Simple mode's "Small" and "HQ" qualities: OBS lowers the quality value
	// for small pictures, so the clip sets `sizedQualityKey` to
	// simpleQualityForSize(sizedQualityBase, its own size) when it starts.
	QByteArray sizedQualityKey;
	int sizedQualityBase = 0;
	// OBS records without an encoder (Simple mode's "Lossless", Advanced
	// mode's custom FFmpeg output): a matching clip records with x264.
	bool recordsWithoutEncoder = false;

	bool hasRescale() const { return rescaleWidth >= 0 && rescaleHeight >= 0; }
};

enum class VideoEncoderKind : int {
	X264 = 1,
	Nvenc = 2,
	// Any other encoder: its own defaults.
	Other = 3,
};

// A video encoder OBS offers for recording on this machine.
struct VideoEncoderOffer {
	QByteArray id;
	// OBS's own name for it.
	QString name;
	QByteArray codec;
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
// active its audio and video encoders win over the profile's keys.
// `profileFolder` holds Advanced mode's encoder settings files
// (recordEncoder.json, streamEncoder.json); empty reads none.
ProfileEncoderSettings readProfileEncoderSettings(config_t *profile, obs_output_t *recordingOutput,
						  const QString &profileFolder = QString());
// The same for the host's current profile and recording.
ProfileEncoderSettings readProfileEncoderSettings();

// The video encoder OBS's Simple output mode uses for one of its encoder
// names ("x264", "nvenc", "qsv_av1", ...), as OBS's front end maps them.
QByteArray simpleModeEncoderId(const QString &simpleName);
// OBS's quality value for a picture of this size: its base lowered for
// pictures smaller than 2000 pixels across the diagonal, as OBS's Simple
// mode does.
int simpleQualityForSize(int base, uint32_t width, uint32_t height);

// Every video encoder OBS lists for recording (neither internal nor
// deprecated), sorted by OBS's name for it, as OBS's settings list them.
std::vector<VideoEncoderOffer> offeredVideoEncoders();
// The encoder id is registered with libobs.
bool videoEncoderExists(const QByteArray &id);
VideoEncoderKind videoEncoderKind(const QByteArray &id);
WriterChoice writerForFileType(FileType type);
bool opusAllowed(FileType type);

int nvencDefaultBitrate(uint32_t sourceWidth, uint32_t sourceHeight, double frameRate);
// A new settings object; the caller releases it.
obs_data_t *defaultVideoSettings(VideoEncoderKind kind, uint32_t sourceWidth, uint32_t sourceHeight, double frameRate);

// Whatever encoder and settings a clip follows, it keeps a key frame at
// least every `clipKeyframeSeconds` and its frames in presentation order (no
// B-frames); changes `settings` in place.
constexpr int clipKeyframeSeconds = 2;
void keepClipFramesEditable(const QByteArray &encoderId, obs_data_t *settings, double frameRate);
