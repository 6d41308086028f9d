// SPDX-License-Identifier: GPL-2.0-or-later
// Starting one clip: reserve its name, build its canvas, audio path,
// encoders and writer, and start it; and tearing all of that down again.
#include "clip-recording.hpp"
#include "error-text.hpp"

#include "audio-capture.hpp"
#include "audio-feeds.hpp"
#include "clip-audio.hpp"
#include "encoder-settings.hpp"
#include "files/module-text.hpp"
#include "scene-audio.hpp"
#include "scene-renderer.hpp"

#include <obs.hpp>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

namespace {

constexpr uint32_t canvasFlags = ACTIVATE | EPHEMERAL;

uint32_t roundUpToEven(uint32_t value)
{
	return value + (value & 1);
}

QByteArray withSuffix(const QByteArray &name, const char *suffix)
{
	return name + suffix;
}

FileType resolveFileType(ClipRecording &recording, FileType chosen)
{
	if (chosen != FileType::MatchObs)
		return chosen;
	bool recognised = false;
	const FileType type = obsRecordingFileType(&recognised);
	if (!recognised)
		recording.notes.append(moduleText("Note.FormatFallback"));
	return type;
}

bool reserveFinalPath(ClipRecording &recording, const QString &outputFolder, const QString &baseName,
		      const QString &extension, QString *errorText)
{
	recording.reservation.setName(outputFolder, baseName, extension);
	const bool usableFolder = !outputFolder.isEmpty() && QDir::isAbsolutePath(outputFolder) &&
				  (QFileInfo(outputFolder).isDir() || QDir().mkpath(outputFolder));
	if (!usableFolder || !recording.reservation.reserveUniquePath())
		return failWith(errorText, moduleText("Error.NoUniqueName"));
	return true;
}

bool takeSource(ClipRecording &recording, obs_source_t *source, QString *errorText)
{
	recording.source = obs_source_get_ref(source);
	if (!recording.source || obs_source_removed(recording.source))
		return failWith(errorText, moduleText("Error.SourceRemoved"));
	recording.sourceWidth = obs_source_get_width(recording.source);
	recording.sourceHeight = obs_source_get_height(recording.source);
	if (recording.sourceWidth == 0 || recording.sourceHeight == 0)
		return failWith(errorText, moduleText("Error.NoSourceVideo"));
	return true;
}

// OBS's own frame rate and renderer, at the source's size (or the profile's
// rescale size), rounded up to even sizes for the encoder.
bool canvasVideoInfo(const ClipRecording &recording, const ProfileEncoderSettings &profile, obs_video_info *video,
		     QString *errorText)
{
	if (!obs_get_video_info(video))
		return failWith(errorText, moduleText("Error.NoVideo"));
	video->base_width = roundUpToEven(recording.sourceWidth);
	video->base_height = roundUpToEven(recording.sourceHeight);
	const bool rescale = profile.rescaleWidth > 0 && profile.rescaleHeight > 0;
	video->output_width = rescale ? roundUpToEven(uint32_t(profile.rescaleWidth)) : video->base_width;
	video->output_height = rescale ? roundUpToEven(uint32_t(profile.rescaleHeight)) : video->base_height;
	video->output_format = VIDEO_FORMAT_NV12;
	video->colorspace = VIDEO_CS_709;
	video->range = VIDEO_RANGE_PARTIAL;
	return true;
}

bool createCanvas(ClipRecording &recording, obs_video_info *video, QString *errorText)
{
	recording.canvas = obs_canvas_create_private(recording.name.constData(), video, canvasFlags);
	if (!recording.canvas || !obs_canvas_get_video(recording.canvas))
		return failWith(errorText, moduleText("Error.NoCanvas"));

	obs_source_t *channelSource = recording.source;
	if (obs_source_get_type(recording.source) == OBS_SOURCE_TYPE_SCENE) {
		OBSDataAutoRelease settings = obs_data_create();
		obs_data_set_string(settings, "scene", obs_source_get_uuid(recording.source));
		recording.sceneRenderer =
			obs_source_create_private(sceneRendererId, recording.name.constData(), settings);
		if (!recording.sceneRenderer || obs_source_get_width(recording.sceneRenderer) == 0)
			return failWith(errorText, moduleText("Error.NoSceneRenderer"));
		channelSource = recording.sceneRenderer;
	}
	obs_canvas_set_channel(recording.canvas, 0, channelSource);
	return true;
}

bool acceptableProfileAudio(const ProfileEncoderSettings &profile, FileType type)
{
	if (profile.audioEncoderId.isEmpty())
		return false;
	const char *codec = obs_get_encoder_codec(profile.audioEncoderId.constData());
	if (!codec)
		return false;
	const QByteArray name(codec);
	return name == "aac" || (name == "opus" && opusAllowed(type));
}

bool createAudioEncoder(ClipRecording &recording, const ProfileEncoderSettings &profile, EncoderChoice choice,
			FileType type, audio_t *encoderAudio, QString *errorText)
{
	if (acceptableProfileAudio(profile, type))
		recording.audioEncoder = obs_audio_encoder_create(profile.audioEncoderId.constData(),
								  withSuffix(recording.name, " audio").constData(),
								  profile.audioSettings, 0, nullptr);
	if (!recording.audioEncoder) {
		OBSDataAutoRelease settings = obs_data_create();
		obs_data_set_int(settings, "bitrate", fallbackAudioBitrate);
		recording.audioEncoder = obs_audio_encoder_create(
			"ffmpeg_aac", withSuffix(recording.name, " AAC").constData(), settings, 0, nullptr);
		if (choice == EncoderChoice::MatchObsRecording && !profile.audioEncoderId.isEmpty())
			recording.notes.append(moduleText("Note.AudioEncoderFallback"));
	}
	if (!recording.audioEncoder || !obs_encoder_get_codec(recording.audioEncoder))
		return failWith(errorText, moduleText("Error.NoAac"));
	obs_encoder_set_audio(recording.audioEncoder, encoderAudio);
	recording.encoderAudio = encoderAudio;
	recording.audioChannels = audio_output_get_channels(encoderAudio);
	return true;
}

// Everything a later OBS needs to save this take should this one end before
// the clip does.
void describeTake(ClipRecording &recording, const NamingContext &context, FileType type)
{
	TakeManifest &take = recording.take;
	take.finalPath = recording.reservation.finalPath();
	take.baseName = recording.reservation.baseName();
	take.targetName = context.sourceName;
	take.targetUuid = QString::fromUtf8(obs_source_get_uuid(recording.source));
	take.fileType = type;
	take.runNumber = context.sessionNumber;
	take.startedAt = QDateTime::currentDateTimeUtc();
}

bool createWorkingFolder(ClipRecording &recording, QString *errorText)
{
	QTemporaryDir folder(QDir(recording.reservation.outputFolder()).filePath(QStringLiteral(".tandrel-XXXXXX")));
	if (!folder.isValid()) {
		blog(LOG_WARNING, "[Tandrel] Could not create a working folder in %s: %s",
		     QDir::toNativeSeparators(recording.reservation.outputFolder()).toUtf8().constData(),
		     folder.errorString().toUtf8().constData());
		return failWith(errorText, moduleText("Error.NoWorkingFolder"));
	}
	// The manifest is written before the writer starts: a working folder
	// with a take in it always says whose take it is.
	if (!writeTakeManifest(folder.path(), recording.take))
		return failWith(errorText, moduleText("Error.NoWorkingFolder"));
	// The folder outlives this object: the finalisation moves or removes it.
	folder.setAutoRemove(false);
	recording.workingFolder = folder.path();
	recording.workingFolderHandle = FolderHandle(recording.workingFolder);
	const QString fileName = recording.isHls ? QStringLiteral("index.m3u8")
						 : QFileInfo(recording.reservation.finalPath()).fileName();
	recording.workingFile = recording.workingFolder + QLatin1Char('/') + fileName;
	return true;
}

bool createOutput(ClipRecording &recording, FileType type, QString *errorText)
{
	const WriterChoice writer = writerForFileType(type);
	OBSDataAutoRelease settings = obs_data_create();
	obs_data_set_string(settings, "path", recording.workingFile.toUtf8().constData());
	if (writer.muxerSettings)
		obs_data_set_string(settings, "muxer_settings", writer.muxerSettings);
	recording.output = obs_output_create(writer.outputId, recording.name.constData(), settings, nullptr);
	if (!recording.output)
		return failWith(errorText, moduleText("Error.NoWriter"));

	obs_output_set_audio_encoder(recording.output, recording.audioEncoder, 0);
	signal_handler_connect(obs_output_get_signal_handler(recording.output), "stop", ClipRecording::onStop,
			       &recording);
	obs_output_add_packet_callback(recording.output, ClipRecording::onPacket, &recording);
	return true;
}

bool startVideo(ClipRecording &recording, EncoderChoice choice, QString *errorText)
{
	const bool nvenc = choice == EncoderChoice::NvencH264;
	const char *typeId = nvenc ? "obs_nvenc_h264_tex" : "obs_x264";
	if (startVideoEncoder(recording, typeId, nvenc ? VideoEncoderKind::Nvenc : VideoEncoderKind::X264, errorText))
		return true;
	if (!obs_get_encoder_codec(typeId))
		return failWith(errorText, nvenc ? moduleText("Error.NoNvenc") : moduleText("Error.NoH264"));
	return false;
}

} // namespace

int64_t monotonicNow()
{
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

std::unique_ptr<ClipRecording> createClipRecording()
{
	return std::make_unique<ClipRecording>();
}

obs_canvas_t *clipCanvas(const ClipRecording &recording)
{
	return recording.canvas;
}

bool startClipRecording(ClipRecording &recording, const ClipStart &start, QString *errorText)
{
	const ClipRequest &request = start.request;
	const FileType type = resolveFileType(recording, request.fileType);
	std::optional<ProfileEncoderSettings> readNow;
	if (!start.profile)
		readNow.emplace(request.encoder == EncoderChoice::MatchObsRecording ? readProfileEncoderSettings()
										    : ProfileEncoderSettings());
	const ProfileEncoderSettings &profile = start.profile ? *start.profile : *readNow;

	recording.isHls = type == FileType::Hls;
	if (!reserveFinalPath(recording, request.outputFolder, expandNamingPattern(request.pattern, request.context),
			      fileExtension(type), errorText))
		return false;
	if (!takeSource(recording, start.source, errorText))
		return false;

	obs_video_info video = {};
	if (!canvasVideoInfo(recording, profile, &video, errorText))
		return false;
	recording.name = QStringLiteral("Tandrel: %1").arg(request.context.sourceName).toUtf8();
	if (!createCanvas(recording, &video, errorText))
		return false;

	audio_t *encoderAudio = nullptr;
	if (!connectClipAudio(recording, request.audio, &encoderAudio, errorText))
		return false;
	if (!createAudioEncoder(recording, profile, request.encoder, type, encoderAudio, errorText))
		return false;
	describeTake(recording, request.context, type);
	if (!createWorkingFolder(recording, errorText) || !createOutput(recording, type, errorText))
		return false;
	return startVideo(recording, request.encoder, errorText);
}

bool startVideoEncoder(ClipRecording &recording, const char *encoderTypeId, VideoEncoderKind kind, QString *errorText,
		       obs_data_t *settings)
{
	if (!obs_get_encoder_codec(encoderTypeId))
		return false;
	video_t *canvasVideo = obs_canvas_get_video(recording.canvas);
	OBSDataAutoRelease encoderSettings = obs_data_create();
	if (settings) {
		obs_data_apply(encoderSettings, settings);
	} else {
		OBSDataAutoRelease defaults = defaultVideoSettings(kind, recording.sourceWidth, recording.sourceHeight,
								   video_output_get_frame_rate(canvasVideo));
		obs_data_apply(encoderSettings, defaults);
	}
	recording.videoEncoder = obs_video_encoder_create(
		encoderTypeId, withSuffix(recording.name, " video").constData(), encoderSettings, nullptr);

	if (recording.videoEncoder && obs_encoder_get_codec(recording.videoEncoder)) {
		obs_encoder_set_video(recording.videoEncoder, canvasVideo);
		obs_output_set_video_encoder(recording.output, recording.videoEncoder);
		if (obs_output_start(recording.output))
			return true;
	}
	const QString lastError = QString::fromUtf8(obs_output_get_last_error(recording.output));
	*errorText = lastError.isEmpty() ? moduleText("Error.StartFailed") : lastError;
	obs_output_set_video_encoder(recording.output, nullptr);
	obs_encoder_release(recording.videoEncoder);
	recording.videoEncoder = nullptr;
	return false;
}

ClipRecording::ClipRecording() = default;

// The output stops before its encoders and canvas go; every audio callback
// is removed before the buffer it uses is freed.
ClipRecording::~ClipRecording()
{
	detachOutput();
	// The tap goes before the audio output it listens to is closed.
	setMeterTap(*this, false);
	removeEmptyWorkingFolder();
	obs_encoder_release(videoEncoder);
	obs_encoder_release(audioEncoder);
	releaseAudioPath();
	if (canvas) {
		obs_canvas_set_channel(canvas, 0, nullptr);
		obs_canvas_release(canvas);
	}
	obs_source_release(sceneRenderer);
	obs_source_release(source);
	reservation.release();
	sceneAudioSources.reset();
	audioCapture.reset();
}

// A finished recording was moved out already; whatever still has content
// stays for the user to check, with the manifest that says whose it is.
void ClipRecording::removeEmptyWorkingFolder()
{
	if (workingFolder.isEmpty())
		return;
	const QFileInfo file(workingFile);
	if (!file.exists() || file.size() == 0)
		QFile::remove(workingFile);
	const QString manifest = takeManifestPath(workingFolder);
	const QStringList rest =
		QDir(workingFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
	if (rest.size() == 1 && QFileInfo(manifest).fileName() == rest.first())
		QFile::remove(manifest);
	QDir().rmdir(workingFolder);
}
