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
#include "stuck-outputs.hpp"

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

// One audio track of the file: what it records, from which audio output
// and mix, and its title in the file (OBS's writers title each audio
// stream with its encoder's name).
struct AudioTrackPlan {
	AudioTrackChoice choice;
	audio_t *audio = nullptr;
	size_t mix = 0;
	QByteArray title;
};

// The tracks in file order: the card's own list, or the one track the
// settings' audio mode gives; cut to as many as the file type holds.
std::vector<AudioTrackChoice> plannedTracks(ClipRecording &recording, const ClipRequest &request, FileType type)
{
	std::vector<AudioTrackChoice> tracks = request.audioTracks;
	if (tracks.empty())
		tracks.push_back(request.audio == AudioMode::ObsTrack1 ? *AudioTrackChoice::obsTrack(1)
								       : AudioTrackChoice::ownSound());
	const size_t held = size_t(std::max(1, fileTypeInfo(type).audioTracks));
	if (tracks.size() > held) {
		tracks.resize(held);
		recording.notes.append(moduleText("Note.FirstAudioTrackOnly").arg(fileTypeLabel(type)));
	}
	return tracks;
}

// Wires each track to its audio: the card's own sound through the clip's
// private audio output (opened once, however often it is listed), an OBS
// track straight from OBS's audio at its mix.
bool planAudioTracks(ClipRecording &recording, ClipHandles &held, const ClipRequest &request, FileType type,
		     std::vector<AudioTrackPlan> *plans, QString *errorText)
{
	audio_t *ownSound = nullptr;
	for (const AudioTrackChoice &choice : plannedTracks(recording, request, type)) {
		AudioTrackPlan plan;
		plan.choice = choice;
		if (choice.isOwnSound()) {
			// A card's own list records its sound; the settings' audio
			// mode may ask for silence instead.
			const AudioMode mode =
				request.audioTracks.empty() ? request.audio : AudioMode::SceneOrSourceAudio;
			if (!ownSound && !connectClipAudio(held, recording.name, mode, &ownSound, errorText))
				return false;
			plan.audio = ownSound;
			plan.title = request.context.sourceName.toUtf8();
		} else {
			plan.audio = obs_get_audio();
			plan.mix = size_t(choice.obsTrackNumber() - 1);
			plan.title = moduleText("Audio.ObsTrackTitle").arg(choice.obsTrackNumber()).toUtf8();
		}
		if (!plan.audio)
			return failWith(errorText, moduleText("Error.NoAudio"));
		plans->push_back(plan);
	}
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

// OBS's audio encoder and settings where the file type takes them, else AAC
// at our own bitrate; `fellBack` tells which.
OBSEncoderAutoRelease createTrackEncoder(const ProfileEncoderSettings &profile, FileType type,
					 const AudioTrackPlan &track, bool *fellBack)
{
	OBSEncoderAutoRelease encoder;
	if (acceptableProfileAudio(profile, type))
		encoder = obs_audio_encoder_create(profile.audioEncoderId.constData(), track.title.constData(),
						   profile.audioSettings, track.mix, nullptr);
	*fellBack = !encoder;
	if (!encoder) {
		OBSDataAutoRelease settings = obs_data_create();
		obs_data_set_int(settings, "bitrate", fallbackAudioBitrate);
		encoder = obs_audio_encoder_create("ffmpeg_aac", track.title.constData(), settings, track.mix, nullptr);
	}
	if (encoder && obs_encoder_get_codec(encoder))
		obs_encoder_set_audio(encoder, track.audio);
	return encoder;
}

bool createAudioEncoders(ClipRecording &recording, ClipHandles &held, const ProfileEncoderSettings &profile,
			 const EncoderChoice &choice, FileType type, const std::vector<AudioTrackPlan> &tracks,
			 QString *errorText)
{
	bool anyFellBack = false;
	for (const AudioTrackPlan &track : tracks) {
		bool fellBack = false;
		OBSEncoderAutoRelease encoder = createTrackEncoder(profile, type, track, &fellBack);
		if (!encoder || !obs_encoder_get_codec(encoder))
			return failWith(errorText, moduleText("Error.NoAac"));
		anyFellBack = anyFellBack || fellBack;
		held.audioEncoders.push_back(std::move(encoder));
	}
	if (anyFellBack && choice.followsObs() && !profile.audioEncoderId.isEmpty())
		recording.notes.append(moduleText("Note.AudioEncoderFallback"));
	recording.audioChannels = audio_output_get_channels(tracks.front().audio);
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

	for (size_t track = 0; track < held.audioEncoders.size(); track++)
		obs_output_set_audio_encoder(held.output, held.audioEncoders[track], track);
	signal_handler_connect(obs_output_get_signal_handler(held.output), "stop", ClipRecording::onStop, &recording);
	obs_output_add_packet_callback(held.output, ClipRecording::onPacket, &recording);
	return true;
}

// The encoder a clip starts with, and its settings (only the values it sets
// itself; the encoder brings its defaults).
struct VideoEncoderPlan {
	QByteArray id;
	OBSDataAutoRelease settings = obs_data_create();
};

// Our own defaults for a chosen encoder, at the clip's size and rate.
VideoEncoderPlan chosenEncoderPlan(const ClipRecording &recording, const QByteArray &id, double frameRate)
{
	VideoEncoderPlan plan;
	plan.id = id;
	plan.settings =
		defaultVideoSettings(videoEncoderKind(id), recording.sourceWidth, recording.sourceHeight, frameRate);
	return plan;
}

// OBS's recording encoder with OBS's settings, at the clip's own size.
VideoEncoderPlan profileEncoderPlan(const ProfileEncoderSettings &profile, const obs_video_info &video)
{
	VideoEncoderPlan plan;
	plan.id = profile.videoEncoderId;
	obs_data_apply(plan.settings, profile.videoSettings);
	if (!profile.sizedQualityKey.isEmpty())
		obs_data_set_int(
			plan.settings, profile.sizedQualityKey.constData(),
			simpleQualityForSize(profile.sizedQualityBase, video.output_width, video.output_height));
	return plan;
}

// A bitrate of the card's own, for an encoder that has one: a rate control
// that ignores the bitrate (CRF, CQP) gives way to CBR.
void applyVideoBitrate(VideoEncoderPlan &plan, int kbps)
{
	if (kbps <= 0)
		return;
	obs_properties_t *properties = obs_get_encoder_properties(plan.id.constData());
	if (!properties)
		return;
	if (obs_properties_get(properties, "bitrate")) {
		obs_data_set_int(plan.settings, "bitrate", kbps);
		const QByteArray rateControl(obs_data_get_string(plan.settings, "rate_control"));
		const bool followsBitrate = rateControl == "CBR" || rateControl == "VBR" || rateControl == "ABR";
		if (obs_properties_get(properties, "rate_control") && !followsBitrate)
			obs_data_set_string(plan.settings, "rate_control", "CBR");
	}
	obs_properties_destroy(properties);
}

// Whether the file type's writer takes the encoder's codec, by the rules
// OBS's own recording follows.
bool writerTakesVideo(FileType type, const QByteArray &encoderId)
{
	const char *codec = obs_get_encoder_codec(encoderId.constData());
	return !codec || fileTypeInfo(type).takesVideo(codec);
}

// Creates and binds the video encoder and starts the output. False when
// the encoder cannot be created or the output does not start; the output is
// then left without a video encoder, ready for another.
bool startVideoEncoder(const ClipRecording &recording, ClipHandles &held, const VideoEncoderPlan &plan,
		       QString *errorText)
{
	keepClipFramesEditable(plan.id, plan.settings, video_output_get_frame_rate(obs_canvas_get_video(held.canvas)));
	held.videoEncoder = obs_video_encoder_create(
		plan.id.constData(), withSuffix(recording.name, " video").constData(), plan.settings, nullptr);
	if (held.videoEncoder && obs_encoder_get_codec(held.videoEncoder)) {
		obs_encoder_set_video(held.videoEncoder, obs_canvas_get_video(held.canvas));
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

// The clip's encoder as chosen: OBS's recording encoder (or x264 when OBS
// records without one), or the encoder the settings name. Any encoder that
// cannot be created or started here (a hardware encoder out of sessions,
// say) gives way to x264, which the card and the log then say.
bool startVideo(ClipRecording &recording, ClipHandles &held, const ClipRequest &request, FileType type,
		const ProfileEncoderSettings &profile, const obs_video_info &video, QString *errorText)
{
	const double frameRate = video_output_get_frame_rate(obs_canvas_get_video(held.canvas));
	const QByteArray x264 = EncoderChoice::SoftwareX264.encoderId();
	VideoEncoderPlan plan;
	if (!request.encoder.followsObs())
		plan = chosenEncoderPlan(recording, request.encoder.encoderId(), frameRate);
	else if (!profile.videoEncoderId.isEmpty())
		plan = profileEncoderPlan(profile, video);
	else
		plan = chosenEncoderPlan(recording, x264, frameRate);
	if (request.encoder.followsObs() && profile.recordsWithoutEncoder)
		recording.notes.append(moduleText("Note.ObsRecordsWithoutEncoder"));
	if (!writerTakesVideo(type, plan.id)) {
		recording.notes.append(
			moduleText("Note.CodecNotHeld")
				.arg(fileTypeLabel(type))
				.arg(QString::fromUtf8(obs_get_encoder_codec(plan.id.constData())).toUpper()));
		plan = chosenEncoderPlan(recording, x264, frameRate);
	}
	applyVideoBitrate(plan, request.videoBitrate);

	if (startVideoEncoder(recording, held, plan, errorText))
		return true;
	if (plan.id == x264)
		return failWith(errorText, videoEncoderExists(x264) ? *errorText : moduleText("Error.NoH264"));

	const QString encoderName = videoEncoderExists(plan.id)
					    ? QString::fromUtf8(obs_encoder_get_display_name(plan.id.constData()))
					    : QString::fromUtf8(plan.id);
	blog(LOG_WARNING, "[Tandrel] %s: could not start video encoder '%s' (%s); recording with x264",
	     recording.name.constData(), plan.id.constData(), errorText->toUtf8().constData());
	recording.notes.append(moduleText("Note.VideoEncoderFallback").arg(encoderName));
	VideoEncoderPlan fallback = chosenEncoderPlan(recording, x264, frameRate);
	applyVideoBitrate(fallback, request.videoBitrate);
	if (startVideoEncoder(recording, held, fallback, errorText))
		return true;
	return failWith(errorText, videoEncoderExists(x264) ? *errorText : moduleText("Error.NoH264"));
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
		readNow.emplace(request.encoder.followsObs() ? readProfileEncoderSettings() : ProfileEncoderSettings());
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

	std::vector<AudioTrackPlan> tracks;
	if (!planAudioTracks(recording, held, request, type, &tracks, errorText) ||
	    !createAudioEncoders(recording, held, profile, request.encoder, type, tracks, errorText))
		return false;
	// The meter shows the first track.
	recording.encoderAudio = tracks.front().audio;
	recording.encoderAudioMix = tracks.front().mix;
	recording.audioEncoded = true;
	describeTake(recording, held.source, request.context, type);
	if (!createWorkingFolder(recording, type, errorText) || !createOutput(recording, held, type, errorText))
		return false;
	return startVideo(recording, held, request, type, profile, video, errorText);
}

ClipRecording::ClipRecording() : handles(std::make_unique<ClipHandles>()) {}

// The output stops before its encoders and canvas go; every callback is
// removed before what it uses is freed: the output's and the meter tap's
// here, the audio path's by the handles.
ClipRecording::~ClipRecording()
{
	if (outputNotFinished())
		letGoOfUnfinishedOutput();
	detachOutput();
	// The tap goes before the audio output it listens to is closed.
	setMeterTap(*this, false);
	// A file step still running has the working folder; it clears it
	// itself when it ends.
	if (!gaveUpRunningOutput && !fileJob && !workingFolderCleared)
		removeEmptyWorkingFolder(workingFolder, workingFile);
	handles.reset();
	reservation.release();
}

// An output that reported its stop may still be finishing its file: OBS's
// hybrid MP4/MOV writer reports it before it has written the file's end, and
// obs-ffmpeg-mux writes the end after the report. Only the file step, which
// took the handles, knows the writer done.
bool ClipRecording::outputNotFinished() const
{
	obs_output_t *output = handles->output;
	return output && (stopped.load() || obs_output_active(output));
}

// Releasing an output waits in libobs, without a bound, for its writer to
// finish; one not known to have finished (a writer that stopped answering,
// a disk that no longer answers it) is let go of on a thread of its own, and
// its working folder stays as the writer leaves it, for the take recovery.
void ClipRecording::letGoOfUnfinishedOutput()
{
	removeOutputCallbacks();
	StuckOutput stuck;
	stuck.meterRelay = cutOffMeterTap(*this, &stuck.meterAudio);
	sentBytes = obs_output_get_total_bytes(handles->output);
	gaveUpRunningOutput = true;
	encoderAudio = nullptr;
	stuck.handles = std::move(handles);
	handles = std::make_unique<ClipHandles>();
	stuck.workingFolder = workingFolder;
	stuck.workingFile = workingFile;
	stuck.nameLock = reservation.handOverLock();
	releaseStuckOutput(std::move(stuck));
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
