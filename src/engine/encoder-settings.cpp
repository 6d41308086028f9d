// SPDX-License-Identifier: GPL-2.0-or-later
#include "encoder-settings.hpp"

#include <obs-frontend-api.h>
#include <obs.hpp>
#include <util/config-file.h>
#include <util/platform.h>

#include <QDir>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// An absent value and a null profile both come back as an empty string, so callers test for
// emptiness or compare with a known word and need no null check of their own.
QString profileString(config_t *profile, const char *section, const char *key)
{
	if (!profile)
		return QString();
	return QString::fromUtf8(config_get_string(profile, section, key));
}

// Zero stands for a null profile as well as an unset number; callers that need a real value
// therefore test for more than zero and put in their own fallback.
int64_t profileInt(config_t *profile, const char *section, const char *key)
{
	return profile ? config_get_int(profile, section, key) : 0;
}

uint64_t profileUint(config_t *profile, const char *section, const char *key)
{
	return profile ? config_get_uint(profile, section, key) : 0;
}

// Used for the mode and type words; the quality and encoder names elsewhere are compared exactly.
bool sameIgnoringCase(const QString &a, const char *b)
{
	return a.compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

// The file table's audio track count stands for libobs's own limit.
static_assert(maxAudioTracks == MAX_AUDIO_MIXES, "maxAudioTracks must be libobs's MAX_AUDIO_MIXES");

// "1280x720" gives the two numbers; any other shape gives nothing.
void readRescale(const QString &text, ProfileEncoderSettings &result)
{
	// The separator is a lower-case x. An empty text splits into one part and "1280x720x2" into
	// three, and both leave `result` as it was. A part that is not a number reads as 0.
	const QStringList parts = text.split(QLatin1Char('x'));
	if (parts.size() != 2)
		return;
	result.rescaleWidth = parts[0].toInt();
	result.rescaleHeight = parts[1].toInt();
}

// Takes the bitrate of the lowest ticked track. A mask of 6 (binary 110) skips bit 0, stops at bit
// 1 and reads "Track2Bitrate": bits count from zero, the profile's keys from one. With none of the
// six bits set it gives the fallback. An unset key gives 0, which readProfileEncoderSettings
// replaces.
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

// Fills in the rescale size and the audio encoder id, and hands back the audio bitrate for the
// caller to check and store.
int readAdvancedProfile(config_t *profile, ProfileEncoderSettings &result)
{
	const bool sharesStreamEncoder = profileString(profile, "AdvOut", "RecEncoder") == QStringLiteral("none");
	const char *filterKey = sharesStreamEncoder ? "RescaleFilter" : "RecRescaleFilter";
	const char *sizeKey = sharesStreamEncoder ? "RescaleRes" : "RecRescaleRes";
	// A filter of zero means no rescaling, and the profile may still hold a size from when it was
	// on, so the size is read only behind this test.
	if (profileInt(profile, "AdvOut", filterKey) != 0)
		readRescale(profileString(profile, "AdvOut", sizeKey), result);

	QString audio = profileString(profile, "AdvOut", "RecAudioEncoder");
	// The word "none" here means that the recording shares the streaming audio encoder, whose id
	// is under another key.
	if (audio == QStringLiteral("none"))
		audio = profileString(profile, "AdvOut", "AudioEncoder");
	result.audioEncoderId = audio.toUtf8();
	return advancedAudioBitrate(profile);
}

// The settings file OBS's settings window writes for an encoder: only the
// values that differ from the encoder's defaults. None when it is missing or
// unreadable, as OBS reads it.
void readEncoderFile(const QString &profileFolder, const char *fileName, ProfileEncoderSettings &result)
{
	// QDir takes an empty path as the current directory, so without this test a file of the same
	// name there could be read as the encoder's settings.
	if (profileFolder.isEmpty())
		return;
	const QByteArray path = QDir(profileFolder).filePath(QString::fromLatin1(fileName)).toUtf8();
	char *text = os_quick_read_utf8_file(path.constData());
	if (!text)
		return;
	// The parsed object replaces the whole of `videoSettings`, so anything to be added to it has
	// to be set afterwards. Text that does not parse gives null and leaves the settings as they
	// were.
	if (obs_data_t *read = obs_data_create_from_json(text))
		result.videoSettings = read;
	// libobs allocated the text, so it goes back through libobs's own bfree, whether or not it
	// parsed.
	bfree(text);
}

// Advanced mode records with its recording encoder, or with its streaming
// encoder itself when the recording shares it.
void readAdvancedVideo(config_t *profile, const QString &profileFolder, ProfileEncoderSettings &result)
{
	const QString recording = profileString(profile, "AdvOut", "RecEncoder");
	const bool sharesStreamEncoder = recording.isEmpty() || recording == QStringLiteral("none");
	QString id = sharesStreamEncoder ? profileString(profile, "AdvOut", "Encoder") : recording;
	if (id.isEmpty())
		id = QStringLiteral("obs_x264");
	result.videoEncoderId = id.toUtf8();
	// The file has to belong to the encoder chosen above: the two files hold the settings of
	// different encoders, whose keys and values need not agree.
	readEncoderFile(profileFolder, sharesStreamEncoder ? "streamEncoder.json" : "recordEncoder.json", result);
}

// Simple mode's streaming settings, which its "Same as stream" quality
// records with: constant bitrate and the preset kept for that encoder.
void readSimpleStreamVideo(config_t *profile, ProfileEncoderSettings &result)
{
	const QString name = profileString(profile, "SimpleOutput", "StreamEncoder");
	result.videoEncoderId = simpleModeEncoderId(name);
	// A borrowed pointer, good for as long as `videoSettings` is not given another object.
	obs_data_t *settings = result.videoSettings;

	// Each encoder family keeps its preset under its own key. The prefix tests cover the codec
	// variants, so "nvenc_hevc" reads "NVENCPreset2"; AMD's AV1 encoder has a key apart from the
	// other two. Names matched by none of them read "Preset".
	const char *presetKey = "Preset";
	if (name.startsWith(QStringLiteral("qsv")))
		presetKey = "QSVPreset";
	else if (name == QStringLiteral("amd") || name == QStringLiteral("amd_hevc"))
		presetKey = "AMDPreset";
	else if (name == QStringLiteral("amd_av1"))
		presetKey = "AMDAV1Preset";
	else if (name.startsWith(QStringLiteral("nvenc")))
		presetKey = "NVENCPreset2";
	const QString preset = profileString(profile, "SimpleOutput", presetKey);
	// An empty preset is not written, since a set empty string would hide the encoder's own
	// default.
	if (!preset.isEmpty()) {
		// Only OBS's older FFmpeg NVENC ids call it preset2.
		const bool olderNvenc =
			result.videoEncoderId.startsWith("ffmpeg_") && qstrcmp(presetKey, "NVENCPreset2") == 0;
		// For example, "nvenc" resolves to "ffmpeg_nvenc" where the newer encoder is not
		// registered, and its preset then goes under "preset2".
		obs_data_set_string(settings, olderNvenc ? "preset2" : "preset", preset.toUtf8().constData());
	}
	const int64_t bitrate = profileInt(profile, "SimpleOutput", "VBitrate");
	obs_data_set_string(settings, "rate_control", "CBR");
	// An unset, zero or negative bitrate becomes 6000 kbit/s.
	obs_data_set_int(settings, "bitrate", bitrate > 0 ? bitrate : 6000);
	if (profile && config_get_bool(profile, "SimpleOutput", "UseAdvanced"))
		obs_data_set_string(settings, "x264opts",
				    profileString(profile, "SimpleOutput", "x264Settings").toUtf8().constData());
}

// The encoder lists "ICQ" among its rate controls.
bool offersIcq(const char *encoderId)
{
	if (!videoEncoderExists(encoderId))
		return false;
	obs_properties_t *properties = obs_get_encoder_properties(encoderId);
	// A missing property sheet or a missing "rate_control" list leaves the count at zero, and the
	// answer is then false.
	obs_property_t *rateControl = properties ? obs_properties_get(properties, "rate_control") : nullptr;
	bool found = false;
	const size_t count = rateControl ? obs_property_list_item_count(rateControl) : 0;
	for (size_t i = 0; i < count && !found; i++)
		found = qstrcmp(obs_property_list_item_string(rateControl, i), "ICQ") == 0;
	// The item strings belong to the properties, so they are compared before this call; it accepts
	// null.
	obs_properties_destroy(properties);
	return found;
}

// Simple mode's "Small" and "HQ" qualities, encoder by encoder as OBS's
// Simple mode sets them; an encoder name it does not know records with
// x264's own defaults.
void readSimpleQualityVideo(config_t *profile, bool highQuality, ProfileEncoderSettings &result)
{
	const QString name = profileString(profile, "SimpleOutput", "RecEncoder");
	result.videoEncoderId = simpleModeEncoderId(name);
	obs_data_t *settings = result.videoSettings;
	// On these scales a lower number means better quality and a larger file.
	const int base = highQuality ? 16 : 23;
	// Sets the rate control but keeps the quality number out of the settings: the number depends
	// on the picture's size, which is not known here. The key and the base value are noted in
	// `result` instead, to be worked out with simpleQualityForSize.
	const auto quality = [&result](const char *rateControl, const char *key, int value) {
		obs_data_set_string(result.videoSettings, "rate_control", rateControl);
		result.sizedQualityKey = key;
		result.sizedQualityBase = value;
	};

	if (name.startsWith(QStringLiteral("x264"))) {
		const bool lowCpu = name == QStringLiteral("x264_lowcpu");
		// The low-CPU variant takes a value two lower, 21 instead of 23 or 14 instead of 16, next
		// to its faster preset.
		quality("CRF", "crf", lowCpu ? base - 2 : base);
		obs_data_set_bool(settings, "use_bufsize", true);
		obs_data_set_string(settings, "profile", "high");
		obs_data_set_string(settings, "preset", lowCpu ? "ultrafast" : "veryfast");
	} else if (name == QStringLiteral("qsv") || name == QStringLiteral("qsv_av1")) {
		obs_data_set_string(settings, "profile", "high");
		// Whether ICQ is on offer is asked of the encoder id resolved above. The AV1 variant goes
		// to CQP without being asked.
		if (name == QStringLiteral("qsv") && offersIcq(result.videoEncoderId.constData()))
			quality("ICQ", "icq_quality", base);
		else
			quality("CQP", "cqp", base);
	} else if (name.startsWith(QStringLiteral("amd"))) {
		quality("CQP", "cqp", base);
		obs_data_set_string(settings, "profile", "high");
		obs_data_set_string(settings, "preset", "quality");
	} else if (name.startsWith(QStringLiteral("nvenc"))) {
		quality("CQP", "cqp", base);
		// "high" is a profile of H.264; the HEVC and AV1 variants take "main".
		obs_data_set_string(settings, "profile", name == QStringLiteral("nvenc") ? "high" : "main");
	} else if (name.startsWith(QStringLiteral("apple"))) {
		// Apple's quality is not lowered for small pictures.
		obs_data_set_string(settings, "rate_control", "CRF");
		obs_data_set_string(settings, "profile", name == QStringLiteral("apple_h264") ? "high" : "main");
		// This scale runs the other way from the ones above: the higher number is the better
		// quality. It is written straight into the settings, and `sizedQualityKey` stays unset.
		obs_data_set_int(settings, "quality", highQuality ? 70 : 50);
	}
}

void readSimpleVideo(config_t *profile, ProfileEncoderSettings &result)
{
	// "Lossless" does not get this far, as readProfileEncoderSettings returns before it for a
	// recording made without an OBS encoder.
	const QString quality = profileString(profile, "SimpleOutput", "RecQuality");
	if (quality == QStringLiteral("Small") || quality == QStringLiteral("HQ"))
		readSimpleQualityVideo(profile, quality == QStringLiteral("HQ"), result);
	else
		readSimpleStreamVideo(profile, result);
}

// Sets the audio encoder id and returns the bitrate. The profile's "ABitrate" counts only when the
// recording follows the stream; the other qualities use the fallback. Any audio name but "opus"
// gives AAC.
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
	// An output that exists but is not running may still hold encoders from an earlier recording,
	// so it is left alone and the profile's values stand.
	if (!recordingOutput || !obs_output_active(recordingOutput))
		return;
	// The first track's encoder speaks for the audio. Audio and video are taken separately, so a
	// missing one keeps what the profile said.
	if (obs_encoder_t *audio = obs_output_get_audio_encoder(recordingOutput, 0)) {
		result.audioEncoderId = obs_encoder_get_id(audio);
		// This is a new reference to the encoder's own settings object and not a copy; writing to
		// it would write to the settings of the running encoder.
		result.audioSettings = obs_encoder_get_settings(audio);
	}
	if (obs_encoder_t *video = obs_output_get_video_encoder(recordingOutput)) {
		result.videoEncoderId = obs_encoder_get_id(video);
		result.videoSettings = obs_encoder_get_settings(video);
		// Its settings hold the quality OBS worked out already.
		result.sizedQualityKey.clear();
		result.sizedQualityBase = 0;
	}
}

} // namespace

// A null profile or an unset mode counts as Simple mode.
bool isAdvancedOutputMode(config_t *profile)
{
	return sameIgnoringCase(profileString(profile, "Output", "Mode"), "Advanced");
}

// False for the two recordings that do not go through an encoder chosen in the profile: the custom
// FFmpeg output in Advanced mode and "Lossless" in Simple mode.
bool isProfileRecordingUsable(config_t *profile, bool advanced)
{
	if (advanced)
		return !sameIgnoringCase(profileString(profile, "AdvOut", "RecType"), "FFmpeg");
	return profileString(profile, "SimpleOutput", "RecQuality") != QStringLiteral("Lossless");
}

// `recognised` may be null. It is true for a format found in the file table and for an unset
// format, where Mkv is the plain default; it is false for an unknown format or an unusable
// recording, where Mkv is a stand-by the caller may want to mention.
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

ProfileEncoderSettings readProfileEncoderSettings(config_t *profile, obs_output_t *recordingOutput,
						  const QString &profileFolder)
{
	ProfileEncoderSettings result;
	if (!profile)
		return result;
	const bool advanced = isAdvancedOutputMode(profile);
	if (!isProfileRecordingUsable(profile, advanced)) {
		// With this flag set the rest of `result` keeps its initial values, and the running output
		// is not looked at.
		result.recordsWithoutEncoder = true;
		return result;
	}

	if (advanced)
		readAdvancedVideo(profile, profileFolder, result);
	else
		readSimpleVideo(profile, result);
	const int bitrate = advanced ? readAdvancedProfile(profile, result) : readSimpleProfile(profile, result);
	// Both modes can return 0 for an unset bitrate, which is caught here for the two of them.
	obs_data_set_int(result.audioSettings, "bitrate", bitrate > 0 ? bitrate : fallbackAudioBitrate);
	obs_data_set_string(result.audioSettings, "rate_control", "CBR");

	// This comes last because it may put the running encoders' own settings objects into `result`;
	// the bitrate and rate control written above would otherwise land in them.
	takeRunningEncoders(recordingOutput, result);
	return result;
}

ProfileEncoderSettings readProfileEncoderSettings()
{
	// Holds a reference until the function returns, so the output outlives the reading of its
	// encoders. It is null when there is no recording output, which takeRunningEncoders accepts.
	OBSOutputAutoRelease recording = obs_frontend_get_recording_output();
	char *folder = obs_frontend_get_current_profile_path();
	const QString profileFolder = QString::fromUtf8(folder);
	bfree(folder);
	return readProfileEncoderSettings(obs_frontend_get_profile_config(), recording, profileFolder);
}

// Names are matched whole. The x264 names have no row and reach the last line together with
// unknown ones. An id without an older one is returned even where it is not registered, so a
// result is no proof that the encoder exists.
QByteArray simpleModeEncoderId(const QString &simpleName)
{
	struct Row {
		const char *name;
		const char *id;
		const char *olderId; // when `id` is not registered
	};
	static const Row rows[] = {
		{"qsv", "obs_qsv11_v2", nullptr},
		{"qsv_av1", "obs_qsv11_av1", nullptr},
		{"amd", "h264_texture_amf", nullptr},
		{"amd_hevc", "h265_texture_amf", nullptr},
		{"amd_av1", "av1_texture_amf", nullptr},
		{"nvenc", "obs_nvenc_h264_tex", "ffmpeg_nvenc"},
		{"nvenc_hevc", "obs_nvenc_hevc_tex", "ffmpeg_hevc_nvenc"},
		{"nvenc_av1", "obs_nvenc_av1_tex", nullptr},
		{"apple_h264", "com.apple.videotoolbox.videoencoder.ave.avc", nullptr},
		{"apple_hevc", "com.apple.videotoolbox.videoencoder.ave.hevc", nullptr},
	};
	for (const Row &row : rows) {
		if (simpleName == QLatin1String(row.name))
			return row.olderId && !videoEncoderExists(row.id) ? row.olderId : row.id;
	}
	return QByteArrayLiteral("obs_x264");
}

// Lowers the number, and so raises the quality, for pictures whose diagonal is under 2000 pixels.
// At 1280x720 the diagonal is about 1469, the reduction 2.66 is cut to 2, and a base of 23 becomes
// 21. At 1920x1080 the diagonal is over the limit and the base stays.
int simpleQualityForSize(int base, uint32_t width, uint32_t height)
{
	constexpr double fullDiagonal = 2000.0;
	const double diagonal = std::sqrt(double(width) * double(width) + double(height) * double(height));
	const double reduction = (1.0 - std::min(fullDiagonal, diagonal) / fullDiagonal) * 10.0;
	return base - int(reduction);
}

std::vector<VideoEncoderOffer> offeredVideoEncoders()
{
	std::vector<VideoEncoderOffer> offers;
	// Without libobs (the settings window's own tests) OBS offers nothing.
	if (!obs_initialized())
		return offers;
	const char *id = nullptr;
	for (size_t i = 0; obs_enum_encoder_types(i, &id); i++) {
		// Deprecated and internal encoders are left out of the list, though a profile may still
		// name one.
		if (obs_get_encoder_type(id) != OBS_ENCODER_VIDEO ||
		    (obs_get_encoder_caps(id) & (OBS_ENCODER_CAP_DEPRECATED | OBS_ENCODER_CAP_INTERNAL)))
			continue;
		offers.push_back({QByteArray(id), QString::fromUtf8(obs_encoder_get_display_name(id)),
				  QByteArray(obs_get_encoder_codec(id))});
	}
	// A stable sort keeps encoders with equal display names in the order libobs lists them.
	std::stable_sort(offers.begin(), offers.end(), [](const VideoEncoderOffer &a, const VideoEncoderOffer &b) {
		return a.name.localeAwareCompare(b.name) < 0;
	});
	return offers;
}

bool videoEncoderExists(const QByteArray &id)
{
	// The codec test settles whether the id is registered, since libobs gives null for an unknown
	// one. The libobs calls are made only once it is initialised.
	return !id.isEmpty() && obs_initialized() && obs_get_encoder_type(id.constData()) == OBS_ENCODER_VIDEO &&
	       obs_get_encoder_codec(id.constData()) != nullptr;
}

VideoEncoderKind videoEncoderKind(const QByteArray &id)
{
	if (id == "obs_x264")
		return VideoEncoderKind::X264;
	// A search within the id, because the word comes at different places: "obs_nvenc_h264_tex" and
	// "ffmpeg_hevc_nvenc" both match.
	if (id.contains("nvenc"))
		return VideoEncoderKind::Nvenc;
	return VideoEncoderKind::Other;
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

// The bitrate grows with the pixels per second and is held between 2500 and 100000 kbit/s.
// 1920x1080 at 60 frames gives 19906; 640x360 at 30 would give 1105 and is raised to 2500.
int nvencDefaultBitrate(uint32_t sourceWidth, uint32_t sourceHeight, double frameRate)
{
	const double kilobits = double(sourceWidth) * double(sourceHeight) * frameRate * 0.16 / 1000.0;
	return int(std::clamp(kilobits, 2500.0, 100000.0));
}

// The caller owns the returned reference and has to release it. A kind other than Nvenc and X264
// gets just the key-frame interval and keeps its encoder's defaults for the rest.
obs_data_t *defaultVideoSettings(VideoEncoderKind kind, uint32_t sourceWidth, uint32_t sourceHeight, double frameRate)
{
	obs_data_t *settings = obs_data_create();
	if (kind == VideoEncoderKind::Nvenc) {
		obs_data_set_int(settings, "bitrate", nvencDefaultBitrate(sourceWidth, sourceHeight, frameRate));
		obs_data_set_string(settings, "rate_control", "CBR");
		obs_data_set_int(settings, "bf", 0);
		obs_data_set_bool(settings, "lookahead", false);
	} else if (kind == VideoEncoderKind::X264) {
		obs_data_set_string(settings, "rate_control", "CRF");
		obs_data_set_int(settings, "crf", 19);
		obs_data_set_string(settings, "preset", "veryfast");
		obs_data_set_string(settings, "tune", "zerolatency");
	}
	obs_data_set_int(settings, "keyint_sec", 2);
	return settings;
}

// A take cut short (OBS killed, a full disk) keeps all but its last key-frame
// interval, and OBS's profile default (x264's 250 frames) would lose most of
// a short take. B-frames delay every packet behind its presentation time, so
// a file's frames would no longer line up with the take's clock, chapters and
// timeline. Every encoder OBS ships reads "keyint_sec" and a set "bf"; x264's
// own option string comes last and wins, so it gets the same words.
void keepClipFramesEditable(const QByteArray &encoderId, obs_data_t *settings, double frameRate)
{
	const int64_t keyintSeconds = obs_data_get_int(settings, "keyint_sec");
	// Zero leaves the interval to the encoder, so it is replaced just like one that is too long; a
	// shorter positive interval is kept.
	if (keyintSeconds <= 0 || keyintSeconds > clipKeyframeSeconds)
		obs_data_set_int(settings, "keyint_sec", clipKeyframeSeconds);
	obs_data_set_int(settings, "bf", 0);
	if (encoderId != "obs_x264")
		return;
	QByteArray options = QByteArray(obs_data_get_string(settings, "x264opts")).trimmed();
	// Without an option string nothing can override the two values set above, so none is made.
	if (options.isEmpty())
		return;
	options += " bframes=0";
	// Reads the interval again, now within its limit, and turns it into frames: 2 seconds at 59.94
	// frames per second give 120. The lower bound of 1 keeps a very low frame rate from giving 0.
	const int longest = std::max(1, int(std::lround(frameRate * double(obs_data_get_int(settings, "keyint_sec")))));
	for (const QByteArray &option : options.split(' ')) {
		// With a limit of 120, "keyint=250" stays in the string and " keyint=120" is added behind
		// it, where it wins. One addition overrides every earlier one, hence the break. The loop
		// runs over split copies, so `options` can grow meanwhile.
		if (option.startsWith("keyint=") && option.mid(7).toInt() > longest) {
			options += " keyint=" + QByteArray::number(longest);
			break;
		}
	}
	obs_data_set_string(settings, "x264opts", options.constData());
}
