// SPDX-License-Identifier: GPL-2.0-or-later
// Starting one clip: reserve its name, build its canvas, audio path,
// encoders and writer, and start it; and tearing all of that down again.
#include "clip-recording.hpp"
#include "error-text.hpp"

#include "audio-capture.hpp"
#include "audio-feeds.hpp"
#include "clip-audio.hpp"
#include "clip-handles.hpp"
#include "encoder-settings.hpp"
#include "text/module-text.hpp"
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

bool takeSource(ClipRecording &recording, ClipHandles &held, obs_source_t *source, QString *errorText)
{
	held.source = obs_source_get_ref(source);
	if (!held.source || obs_source_removed(held.source))
		return failWith(errorText, moduleText("Error.SourceRemoved"));
	recording.sourceWidth = obs_source_get_width(held.source);
	recording.sourceHeight = obs_source_get_height(held.source);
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

bool createCanvas(const ClipRecording &recording, ClipHandles &held, obs_video_info *video, QString *errorText)
{
	held.canvas = obs_canvas_create_private(recording.name.constData(), video, canvasFlags);
	if (!held.canvas || !obs_canvas_get_video(held.canvas))
		return failWith(errorText, moduleText("Error.NoCanvas"));

	obs_source_t *channelSource = held.source;
	if (obs_source_get_type(held.source) == OBS_SOURCE_TYPE_SCENE) {
		OBSDataAutoRelease settings = obs_data_create();
		obs_data_set_string(settings, "scene", obs_source_get_uuid(held.source));
		held.sceneRenderer = obs_source_create_private(sceneRendererId, recording.name.constData(), settings);
		if (!held.sceneRenderer || obs_source_get_width(held.sceneRenderer) == 0)
			return failWith(errorText, moduleText("Error.NoSceneRenderer"));
		channelSource = held.sceneRenderer;
	}
	obs_canvas_set_channel(held.canvas, 0, channelSource);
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

bool createAudioEncoder(ClipRecording &recording, ClipHandles &held, const ProfileEncoderSettings &profile,
			EncoderChoice choice, FileType type, audio_t *encoderAudio, QString *errorText)
{
	if (acceptableProfileAudio(profile, type))
		held.audioEncoder = obs_audio_encoder_create(profile.audioEncoderId.constData(),
							     withSuffix(recording.name, " audio").constData(),
							     profile.audioSettings, 0, nullptr);
	if (!held.audioEncoder) {
		OBSDataAutoRelease settings = obs_data_create();
		obs_data_set_int(settings, "bitrate", fallbackAudioBitrate);
		held.audioEncoder = obs_audio_encoder_create(
			"ffmpeg_aac", withSuffix(recording.name, " AAC").constData(), settings, 0, nullptr);
		if (choice == EncoderChoice::MatchObsRecording && !profile.audioEncoderId.isEmpty())
			recording.notes.append(moduleText("Note.AudioEncoderFallback"));
	}
	if (!held.audioEncoder || !obs_encoder_get_codec(held.audioEncoder))
		return failWith(errorText, moduleText("Error.NoAac"));
	obs_encoder_set_audio(held.audioEncoder, encoderAudio);
	recording.audioChannels = audio_output_get_channels(encoderAudio);
	return true;
}

// Everything a later OBS needs to save this take should this one end before
// the clip does.
void describeTake(ClipRecording &recording, obs_source_t *source, const NamingContext &context, FileType type)
{
	TakeManifest &take = recording.take;
	take.finalPath = recording.reservation.finalPath();
	take.baseName = recording.reservation.baseName();
	take.targetName = context.sourceName;
	take.targetUuid = QString::fromUtf8(obs_source_get_uuid(source));
	take.fileType = type;
	take.runNumber = context.sessionNumber;
	take.startedAt = QDateTime::currentDateTimeUtc();
}

bool createWorkingFolder(ClipRecording &recording, FileType type, QString *errorText)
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
	const FileTypeInfo &written = fileTypeInfo(type);
	const QString fileName = written.isFolder() ? QString::fromUtf8(written.folderPlaylist)
						    : QFileInfo(recording.reservation.finalPath()).fileName();
	recording.workingFile = recording.workingFolder + QLatin1Char('/') + fileName;
	return true;
}

bool createOutput(ClipRecording &recording, ClipHandles &held, FileType type, QString *errorText)
{
	const WriterChoice writer = writerForFileType(type);
	OBSDataAutoRelease settings = obs_data_create();
	obs_data_set_string(settings, "path", recording.workingFile.toUtf8().constData());
	if (writer.muxerSettings)
		obs_data_set_string(settings, "muxer_settings", writer.muxerSettings);
	held.output = obs_output_create(writer.outputId, recording.name.constData(), settings, nullptr);
	if (!held.output)
		return failWith(errorText, moduleText("Error.NoWriter"));

	obs_output_set_audio_encoder(held.output, held.audioEncoder, 0);
	signal_handler_connect(obs_output_get_signal_handler(held.output), "stop", ClipRecording::onStop, &recording);
	obs_output_add_packet_callback(held.output, ClipRecording::onPacket, &recording);
	return true;
}

// Creates and binds the H.264 encoder and starts the output; `settings`, when
// given, replaces the defaults.
bool startVideoEncoder(const ClipRecording &recording, ClipHandles &held, const char *encoderTypeId,
		       VideoEncoderKind kind, QString *errorText, obs_data_t *settings = nullptr)
{
	if (!obs_get_encoder_codec(encoderTypeId))
		return false;
	video_t *canvasVideo = obs_canvas_get_video(held.canvas);
	OBSDataAutoRelease encoderSettings = obs_data_create();
	if (settings) {
		obs_data_apply(encoderSettings, settings);
	} else {
		OBSDataAutoRelease defaults = defaultVideoSettings(kind, recording.sourceWidth, recording.sourceHeight,
								   video_output_get_frame_rate(canvasVideo));
		obs_data_apply(encoderSettings, defaults);
	}
	held.videoEncoder = obs_video_encoder_create(encoderTypeId, withSuffix(recording.name, " video").constData(),
						     encoderSettings, nullptr);

	if (held.videoEncoder && obs_encoder_get_codec(held.videoEncoder)) {
		obs_encoder_set_video(held.videoEncoder, canvasVideo);
		obs_output_set_video_encoder(held.output, held.videoEncoder);
		if (obs_output_start(held.output))
			return true;
	}
	const QString lastError = QString::fromUtf8(obs_output_get_last_error(held.output));
	*errorText = lastError.isEmpty() ? moduleText("Error.StartFailed") : lastError;
	obs_output_set_video_encoder(held.output, nullptr);
	held.videoEncoder = nullptr;
	return false;
}

bool startVideo(const ClipRecording &recording, ClipHandles &held, EncoderChoice choice, QString *errorText)
{
	const bool nvenc = choice == EncoderChoice::NvencH264;
	const char *typeId = nvenc ? "obs_nvenc_h264_tex" : "obs_x264";
	if (startVideoEncoder(recording, held, typeId, nvenc ? VideoEncoderKind::Nvenc : VideoEncoderKind::X264,
			      errorText))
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
	return recording.handles->canvas;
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

	ClipHandles &held = *recording.handles;
	recording.isHls = fileTypeInfo(type).isFolder();
	if (!reserveFinalPath(recording, request.outputFolder, expandNamingPattern(request.pattern, request.context),
			      fileExtension(type), errorText))
		return false;
	if (!takeSource(recording, held, start.source, errorText))
		return false;

	obs_video_info video = {};
	if (!canvasVideoInfo(recording, profile, &video, errorText))
		return false;
	recording.name = QStringLiteral("Tandrel: %1").arg(request.context.sourceName).toUtf8();
	if (!createCanvas(recording, held, &video, errorText))
		return false;

	audio_t *encoderAudio = nullptr;
	if (!connectClipAudio(held, recording.name, request.audio, &encoderAudio, errorText))
		return false;
	if (!createAudioEncoder(recording, held, profile, request.encoder, type, encoderAudio, errorText))
		return false;
	recording.encoderAudio = encoderAudio;
	recording.audioEncoded = true;
	describeTake(recording, held.source, request.context, type);
	if (!createWorkingFolder(recording, type, errorText) || !createOutput(recording, held, type, errorText))
		return false;
	return startVideo(recording, held, request.encoder, errorText);
}

ClipRecording::ClipRecording() : handles(std::make_unique<ClipHandles>()) {}

// The output stops before its encoders and canvas go; every callback is
// removed before what it uses is freed: the output's and the meter tap's
// here, the audio path's by the handles.
ClipRecording::~ClipRecording()
{
	detachOutput();
	// The tap goes before the audio output it listens to is closed.
	setMeterTap(*this, false);
	if (!gaveUpRunningOutput)
		removeEmptyWorkingFolder();
	handles.reset();
	reservation.release();
}

std::unique_ptr<ClipHandles> ClipRecording::takeHandles()
{
	removeOutputCallbacks();
	setMeterTap(*this, false);
	// Its stop is the last one the clip hears of: an output stopping after
	// this is stopped again (forced) when the handles go.
	handles->outputStopped = stopped.load();
	if (handles->output) {
		sentBytes = obs_output_get_total_bytes(handles->output);
		gaveUpRunningOutput = !handles->outputStopped;
	}
	encoderAudio = nullptr;
	std::unique_ptr<ClipHandles> taken = std::move(handles);
	handles = std::make_unique<ClipHandles>();
	return taken;
}

bool ClipRecording::usesSceneRenderer() const
{
	return handles->sceneRenderer != nullptr;
}

// Callbacks go first; the members then release themselves in the order they
// are declared in, upwards.
ClipHandles::~ClipHandles()
{
	if (output && !outputStopped && obs_output_active(output))
		obs_output_force_stop(output);
	disconnectAudio();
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
