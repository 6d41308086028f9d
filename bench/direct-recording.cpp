// SPDX-License-Identifier: GPL-2.0-or-later
#include "direct-recording.hpp"

#include "bench-meters.hpp"
#include "engine/encoder-settings.hpp"

#include <obs.h>

namespace {

// Makes one recording by driving libobs directly. start() builds the chain from front to back: a
// private canvas when a source is given, an x264 and an AAC encoder, then the writer that reads
// from both. Each object is stored in a member as soon as it exists, so a start that fails halfway
// leaves the clean-up to the destructor. stop() requests the end and polls an atomic flag, which
// onStop() sets when the output signals. That flag is not cleared again, so one object serves one
// recording.
constexpr uint32_t canvasWidth = 640;
constexpr uint32_t canvasHeight = 360;
constexpr int audioBitrate = 192;

// Owns one settings object for the length of a scope.
struct ScopedSettings {
	// The reference from obs_data_create is given up once, in the destructor; a copy would release
	// it a second time.
	obs_data_t *data = obs_data_create();
	ScopedSettings() = default;
	~ScopedSettings() { obs_data_release(data); }
	ScopedSettings(const ScopedSettings &) = delete;
	ScopedSettings &operator=(const ScopedSettings &) = delete;
};

} // namespace

// Returns false so that a failing step can report and leave in one statement. It releases nothing.
bool DirectRecording::fail(QString *error, const QString &message)
{
	*error = QStringLiteral("%1: %2").arg(QString::fromUtf8(objectName), message);
	return false;
}

bool DirectRecording::start(obs_source_t *source, const QString &name, const QString &path, QString *error)
{
	// Set before the first step that can fail, because fail() puts this name in front of its
	// message.
	objectName = name.toUtf8();
	filePath = path;
	video_t *video = obs_get_video();
	if (source) {
		obs_video_info info = {};
		// Starting from OBS's own video info keeps the fields that are not overwritten below, the
		// frame rate among them.
		if (!obs_get_video_info(&info))
			return fail(error, QStringLiteral("OBS video is unavailable"));
		info.base_width = info.output_width = canvasWidth;
		info.base_height = info.output_height = canvasHeight;
		info.output_format = VIDEO_FORMAT_NV12;
		info.colorspace = VIDEO_CS_709;
		info.range = VIDEO_RANGE_PARTIAL;
		canvas = obs_canvas_create_private(objectName.constData(), &info, ACTIVATE | EPHEMERAL);
		if (!canvas || !obs_canvas_get_video(canvas))
			return fail(error, QStringLiteral("no private canvas"));
		obs_canvas_set_channel(canvas, 0, source);
		video = obs_canvas_get_video(canvas);
	}

	// The frame rate comes from the video chosen above, canvas or main, so the settings fit what
	// the encoder will read.
	obs_data_t *videoSettings = defaultVideoSettings(VideoEncoderKind::X264, canvasWidth, canvasHeight,
							 video_output_get_frame_rate(video));
	videoEncoder =
		obs_video_encoder_create("obs_x264", (objectName + " video").constData(), videoSettings, nullptr);
	obs_data_release(videoSettings);
	ScopedSettings audioSettings;
	obs_data_set_int(audioSettings.data, "bitrate", audioBitrate);
	audioEncoder = obs_audio_encoder_create("ffmpeg_aac", (objectName + " AAC").constData(), audioSettings.data, 0,
						nullptr);
	if (!videoEncoder || !audioEncoder)
		return fail(error, QStringLiteral("no x264 or AAC encoder"));
	obs_encoder_set_video(videoEncoder, video);
	obs_encoder_set_audio(audioEncoder, obs_get_audio());

	// The same writer the engine picks for MKV.
	const WriterChoice writer = writerForFileType(FileType::Mkv);
	ScopedSettings outputSettings;
	obs_data_set_string(outputSettings.data, "path", filePath.toUtf8().constData());
	if (writer.muxerSettings)
		obs_data_set_string(outputSettings.data, "muxer_settings", writer.muxerSettings);
	output = obs_output_create(writer.outputId, objectName.constData(), outputSettings.data, nullptr);
	if (!output)
		return fail(error, QStringLiteral("no writer"));
	// Connected before the output starts, so that even an immediate stop sets the flag.
	signal_handler_connect(obs_output_get_signal_handler(output), "stop", onStop, this);
	obs_output_set_video_encoder(output, videoEncoder);
	obs_output_set_audio_encoder(output, audioEncoder, 0);
	if (!obs_output_start(output))
		return fail(error, QString::fromUtf8(obs_output_get_last_error(output)));
	return true;
}

void DirectRecording::onStop(void *param, calldata_t *)
{
	static_cast<DirectRecording *>(param)->stopped.store(true);
}

bool DirectRecording::stop(double timeoutSeconds)
{
	// An output that was never made or is no longer active counts as stopped, without a wait.
	if (!output || !obs_output_active(output))
		return true;
	obs_output_stop(output);
	const double deadline = steadySeconds() + timeoutSeconds;
	while (!stopped.load() && steadySeconds() < deadline)
		sleepSeconds(0.005);
	return stopped.load();
}

uint64_t DirectRecording::skippedFrames() const
{
	// Follows the same choice as start(). The main video's count is a running total that also
	// covers frames skipped before this recording, so only a difference of two readings describes
	// it.
	video_t *video = canvas ? obs_canvas_get_video(canvas) : obs_get_video();
	return video ? video_output_get_skipped_frames(video) : 0;
}

// The writer goes before its encoders, the encoders before the canvas they read.
DirectRecording::~DirectRecording()
{
	if (output) {
		// Disconnecting comes first: the forced stop below may signal too, and must not reach an
		// object that is being destroyed.
		signal_handler_disconnect(obs_output_get_signal_handler(output), "stop", onStop, this);
		if (obs_output_active(output) && !stopped.load())
			obs_output_force_stop(output);
		obs_output_release(output);
	}
	obs_encoder_release(videoEncoder);
	obs_encoder_release(audioEncoder);
	if (canvas) {
		obs_canvas_set_channel(canvas, 0, nullptr);
		obs_canvas_release(canvas);
	}
}
