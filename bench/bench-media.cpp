// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench-media.hpp"

#include "bench-meters.hpp"

#include "engine/scene-renderer.hpp"
#include "headless-obs.hpp"

#include <obs.h>

#include <QProcess>

#include <cstdio>

// Runs a benchmark body inside a headless libobs and supplies the media that body records.
// Start-up comes first, then the video reset, then the scene renderer, then the body; libobs stops
// after that, whatever failed. Whatever the body creates, a BenchMedia included, therefore has to
// be gone before the body returns. The test clip is written by ffmpeg first and then played by a
// source that sits both on output channel 0 and in a scene.
bool resetMainVideo(QString *error)
{
	// The current settings are read first so that every field not set below keeps its value
	// through the reset.
	obs_video_info video = {};
	if (!obs_get_video_info(&video)) {
		*error = QStringLiteral("OBS video is unavailable");
		return false;
	}
	video.graphics_module = "libobs-opengl";
	video.fps_num = 30;
	video.fps_den = 1;
	video.base_width = video.output_width = 640;
	video.base_height = video.output_height = 360;
	const int result = obs_reset_video(&video);
	if (result != OBS_VIDEO_SUCCESS) {
		*error = QStringLiteral("obs_reset_video failed with %1").arg(result);
		return false;
	}
	return true;
}

int runInHeadlessObs(const char *program, const std::function<bool(const HeadlessObs &obs, QString *error)> &body)
{
	QString error;
	HeadlessObs obs;
	// The reset runs only after a successful start, and `error` keeps the message of whichever
	// step failed.
	bool ran = obs.start(&error) && resetMainVideo(&error);
	if (ran) {
		registerSceneRenderer();
		ran = body(obs, &error);
	}
	obs.stop();
	// Anything the benchmark forgot to release shows up here.
	fprintf(stderr, "libobs allocations left after shutdown: %ld\n", bnum_allocs());
	if (ran)
		return 0;
	fprintf(stderr, "%s: %s\n", program, error.toUtf8().constData());
	return 1;
}

bool writeTestMedia(const QString &path, QString *error)
{
	// Both lavfi generators run without an end, so `-t 20` is what finishes the file. `-y`
	// overwrites an existing one instead of asking.
	const QStringList arguments = {QStringLiteral("-hide_banner"),
				       QStringLiteral("-loglevel"),
				       QStringLiteral("error"),
				       QStringLiteral("-y"),
				       QStringLiteral("-f"),
				       QStringLiteral("lavfi"),
				       QStringLiteral("-i"),
				       QStringLiteral("testsrc2=size=640x360:rate=30"),
				       QStringLiteral("-f"),
				       QStringLiteral("lavfi"),
				       QStringLiteral("-i"),
				       QStringLiteral("sine=frequency=440:sample_rate=48000"),
				       QStringLiteral("-t"),
				       QStringLiteral("20"),
				       QStringLiteral("-c:v"),
				       QStringLiteral("libx264"),
				       QStringLiteral("-preset"),
				       QStringLiteral("ultrafast"),
				       QStringLiteral("-pix_fmt"),
				       QStringLiteral("yuv420p"),
				       QStringLiteral("-c:a"),
				       QStringLiteral("aac"),
				       path};
	QProcess ffmpeg;
	ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
	// The limit is 120000 ms, two minutes. waitForFinished() is also false when ffmpeg could not
	// be started, and the error then ends without any ffmpeg output.
	if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
		*error = QStringLiteral("ffmpeg could not write the test media: %1")
				 .arg(QString::fromUtf8(ffmpeg.readAllStandardError()));
		return false;
	}
	return true;
}

bool BenchMedia::create(const QString &path, QString *error)
{
	obs_data_t *settings = obs_data_create();
	obs_data_set_bool(settings, "is_local_file", true);
	obs_data_set_string(settings, "local_file", path.toUtf8().constData());
	obs_data_set_bool(settings, "looping", true);
	obs_data_set_bool(settings, "restart_on_activate", false);
	obs_data_set_bool(settings, "close_when_inactive", false);
	obs_data_set_bool(settings, "hw_decode", false);
	media = obs_source_create("ffmpeg_source", "Bench media", settings, nullptr);
	// The source holds its own reference to the settings, so this one is dropped whether or not
	// creation worked.
	obs_data_release(settings);
	if (!media) {
		*error = QStringLiteral("OBS's media source type is unavailable");
		return false;
	}
	// On the program, as in a real session: the media plays and its sound
	// is in OBS's main mix.
	obs_set_output_source(0, media);
	scene = obs_scene_create("Bench scene");
	obs_scene_add(scene, media);

	// The width stays 0 until a frame has been decoded, so it is polled every 50 ms. On a timeout
	// the source and scene stay set, and the destructor releases them.
	const double deadline = steadySeconds() + 10;
	while (obs_source_get_width(media) == 0 && steadySeconds() < deadline)
		sleepSeconds(0.05);
	if (obs_source_get_width(media) == 0) {
		*error = QStringLiteral("the media source showed no video within 10 s");
		return false;
	}
	return true;
}

obs_source_t *BenchMedia::sceneSource() const
{
	// The pointer is borrowed from the scene: callers must not release it or use it after this
	// object is gone.
	return scene ? obs_scene_get_source(scene) : nullptr;
}

BenchMedia::~BenchMedia()
{
	// The output channel holds a reference of its own, so it is emptied before the source is
	// released.
	if (media)
		obs_set_output_source(0, nullptr);
	if (scene) {
		obs_source_remove(obs_scene_get_source(scene));
		obs_scene_release(scene);
	}
	if (media) {
		obs_source_remove(media);
		obs_source_release(media);
	}
}
