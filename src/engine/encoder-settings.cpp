// SPDX-License-Identifier: GPL-2.0-or-later
#include "encoder-settings.hpp"

#include <obs-frontend-api.h>
#include <obs.hpp>
#include <util/config-file.h>

#include <QString>
#include <QStringList>

#include <algorithm>

namespace {

QString profileString(config_t *profile, const char *section, const char *key)
{
	if (!profile)
		return QString();
	return QString::fromUtf8(config_get_string(profile, section, key));
}

int64_t profileInt(config_t *profile, const char *section, const char *key)
{
	return profile ? config_get_int(profile, section, key) : 0;
}

uint64_t profileUint(config_t *profile, const char *section, const char *key)
{
	return profile ? config_get_uint(profile, section, key) : 0;
}

bool sameIgnoringCase(const QString &a, const char *b)
{
	return a.compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

// The file table's audio track count stands for libobs's own limit.
static_assert(maxAudioTracks == MAX_AUDIO_MIXES, "maxAudioTracks must be libobs's MAX_AUDIO_MIXES");

// "1280x720" gives the two numbers; any other shape gives nothing.
void readRescale(const QString &text, ProfileEncoderSettings &result)
{
	const QStringList parts = text.split(QLatin1Char('x'));
	if (parts.size() != 2)
		return;
	result.rescaleWidth = parts[0].toInt();
	result.rescaleHeight = parts[1].toInt();
}

int advancedAudioBitrate(config_t *profile)
{
	const uint64_t tracks = profileUint(profile, "AdvOut", "RecTracks");
	for (int track = 0; track < 6; track++) {
		if (tracks & (uint64_t(1) << track)) {
			const QByteArray key = "Track" + QByteArray::number(track + 1) + "Bitrate";
			return int(profileInt(profile, "AdvOut", key.constData()));
		}
	}
	return fallbackAudioBitrate;
}

int readAdvancedProfile(config_t *profile, ProfileEncoderSettings &result)
{
	const bool sharesStreamEncoder = profileString(profile, "AdvOut", "RecEncoder") == QStringLiteral("none");
	const char *filterKey = sharesStreamEncoder ? "RescaleFilter" : "RecRescaleFilter";
	const char *sizeKey = sharesStreamEncoder ? "RescaleRes" : "RecRescaleRes";
	if (profileInt(profile, "AdvOut", filterKey) != 0)
		readRescale(profileString(profile, "AdvOut", sizeKey), result);

	QString audio = profileString(profile, "AdvOut", "RecAudioEncoder");
	if (audio == QStringLiteral("none"))
		audio = profileString(profile, "AdvOut", "AudioEncoder");
	result.audioEncoderId = audio.toUtf8();
	return advancedAudioBitrate(profile);
}

int readSimpleProfile(config_t *profile, ProfileEncoderSettings &result)
{
	const bool usesStreamSettings =
		profileString(profile, "SimpleOutput", "RecQuality") == QStringLiteral("Stream");
	const QString audio =
		profileString(profile, "SimpleOutput", usesStreamSettings ? "StreamAudioEncoder" : "RecAudioEncoder");
	result.audioEncoderId =
		audio == QStringLiteral("opus") ? QByteArrayLiteral("ffmpeg_opus") : QByteArrayLiteral("ffmpeg_aac");
	return usesStreamSettings ? int(profileInt(profile, "SimpleOutput", "ABitrate")) : fallbackAudioBitrate;
}

// While OBS records, its running encoders are the truth.
void takeRunningEncoders(obs_output_t *recordingOutput, ProfileEncoderSettings &result)
{
	if (!recordingOutput || !obs_output_active(recordingOutput))
		return;
	if (obs_encoder_t *audio = obs_output_get_audio_encoder(recordingOutput, 0)) {
		result.audioEncoderId = obs_encoder_get_id(audio);
		result.audioSettings = obs_encoder_get_settings(audio);
	}
	if (obs_encoder_t *video = obs_output_get_video_encoder(recordingOutput)) {
		result.videoEncoderId = obs_encoder_get_id(video);
		result.videoSettings = obs_encoder_get_settings(video);
	}
}

} // namespace

bool isAdvancedOutputMode(config_t *profile)
{
	return sameIgnoringCase(profileString(profile, "Output", "Mode"), "Advanced");
}

bool isProfileRecordingUsable(config_t *profile, bool advanced)
{
	if (advanced)
		return !sameIgnoringCase(profileString(profile, "AdvOut", "RecType"), "FFmpeg");
	return profileString(profile, "SimpleOutput", "RecQuality") != QStringLiteral("Lossless");
}

FileType obsRecordingFileType(config_t *profile, bool *recognised)
{
	const bool advanced = isAdvancedOutputMode(profile);
	const QString format = profileString(profile, advanced ? "AdvOut" : "SimpleOutput", "RecFormat2");
	const bool usable = isProfileRecordingUsable(profile, advanced);
	if (usable) {
		for (const FileTypeInfo &row : fileTypes()) {
			if (row.obsFormat && format == QString::fromUtf8(row.obsFormat)) {
				if (recognised)
					*recognised = true;
				return row.type;
			}
		}
	}
	if (recognised)
		*recognised = usable && format.isEmpty();
	return FileType::Mkv;
}

FileType obsRecordingFileType(bool *recognised)
{
	return obsRecordingFileType(obs_frontend_get_profile_config(), recognised);
}

ProfileEncoderSettings readProfileEncoderSettings(config_t *profile, obs_output_t *recordingOutput)
{
	ProfileEncoderSettings result;
	if (!profile)
		return result;
	const bool advanced = isAdvancedOutputMode(profile);
	if (!isProfileRecordingUsable(profile, advanced))
		return result;

	const int bitrate = advanced ? readAdvancedProfile(profile, result) : readSimpleProfile(profile, result);
	obs_data_set_int(result.audioSettings, "bitrate", bitrate > 0 ? bitrate : fallbackAudioBitrate);
	obs_data_set_string(result.audioSettings, "rate_control", "CBR");

	takeRunningEncoders(recordingOutput, result);
	return result;
}

ProfileEncoderSettings readProfileEncoderSettings()
{
	OBSOutputAutoRelease recording = obs_frontend_get_recording_output();
	return readProfileEncoderSettings(obs_frontend_get_profile_config(), recording);
}

bool isNvencAvailable()
{
	return obs_get_encoder_codec("obs_nvenc_h264_tex") != nullptr;
}

WriterChoice writerForFileType(FileType type)
{
	const FileWriter &writer = writtenFileType(type).writer;
	return {writer.outputId, writer.muxerSettings};
}

bool opusAllowed(FileType type)
{
	return fileTypeInfo(type).profileOpus;
}

int nvencDefaultBitrate(uint32_t sourceWidth, uint32_t sourceHeight, double frameRate)
{
	const double kilobits = double(sourceWidth) * double(sourceHeight) * frameRate * 0.16 / 1000.0;
	return int(std::clamp(kilobits, 2500.0, 100000.0));
}

obs_data_t *defaultVideoSettings(VideoEncoderKind kind, uint32_t sourceWidth, uint32_t sourceHeight, double frameRate)
{
	obs_data_t *settings = obs_data_create();
	if (kind == VideoEncoderKind::Nvenc) {
		obs_data_set_int(settings, "bitrate", nvencDefaultBitrate(sourceWidth, sourceHeight, frameRate));
		obs_data_set_string(settings, "rate_control", "CBR");
		obs_data_set_int(settings, "bf", 0);
		obs_data_set_bool(settings, "lookahead", false);
	} else {
		obs_data_set_string(settings, "rate_control", "CRF");
		obs_data_set_int(settings, "crf", 19);
		obs_data_set_string(settings, "preset", "veryfast");
		obs_data_set_string(settings, "tune", "zerolatency");
	}
	obs_data_set_int(settings, "keyint_sec", 2);
	return settings;
}
