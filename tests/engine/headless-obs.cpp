// SPDX-License-Identifier: GPL-2.0-or-later
#include "headless-obs.hpp"

#include "engine/stuck-outputs.hpp"

#include <obs-nix-platform.h>
#include <obs.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <vector>

namespace {

const char *const moduleNames[] = {"obs-x264", "obs-ffmpeg", "obs-outputs", "image-source"};

} // namespace

bool HeadlessObs::start(QString *error)
{
	base_set_log_handler(logHandler, this);
	display = XOpenDisplay(nullptr);
	if (!display) {
		*error = QStringLiteral("no X display; run the engine tests under tests/with-xvfb");
		return false;
	}
	obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
	obs_set_nix_platform_display(display);

	if (!obs_startup("en-US", nullptr, nullptr)) {
		*error = QStringLiteral("obs_startup failed");
		return false;
	}
	started = true;
	return resetVideo(error) && resetAudio(error) && loadModules(error);
}

bool HeadlessObs::resetVideo(QString *error)
{
	obs_video_info video = {};
	video.graphics_module = "libobs-opengl";
	video.fps_num = 30;
	video.fps_den = 1;
	video.base_width = canvas.width;
	video.base_height = canvas.height;
	video.output_width = canvas.width;
	video.output_height = canvas.height;
	video.output_format = VIDEO_FORMAT_NV12;
	video.colorspace = VIDEO_CS_709;
	video.range = VIDEO_RANGE_PARTIAL;
	video.gpu_conversion = true;
	video.scale_type = OBS_SCALE_BICUBIC;
	const int result = obs_reset_video(&video);
	if (result != OBS_VIDEO_SUCCESS) {
		*error = QStringLiteral("obs_reset_video failed with %1").arg(result);
		return false;
	}
	return true;
}

bool HeadlessObs::resetAudio(QString *error)
{
	obs_audio_info audio = {};
	audio.samples_per_sec = 48000;
	audio.speakers = SPEAKERS_STEREO;
	if (!obs_reset_audio(&audio)) {
		*error = QStringLiteral("obs_reset_audio failed");
		return false;
	}
	return true;
}

bool HeadlessObs::loadModules(QString *error)
{
	for (const char *name : moduleNames) {
		const QByteArray binary = QByteArray(TANDREL_OBS_PLUGIN_DIR "/") + name + ".so";
		const QByteArray data = QByteArray(TANDREL_OBS_PLUGIN_DATA_DIR "/") + name;
		obs_module_t *module = nullptr;
		const int opened = obs_open_module(&module, binary.constData(), data.constData());
		if (opened != MODULE_SUCCESS || !obs_init_module(module)) {
			*error = QStringLiteral("module %1 did not load (%2)")
					 .arg(QString::fromUtf8(binary))
					 .arg(opened);
			return false;
		}
	}
	obs_post_load_modules();
	return true;
}

// libobs 32 frees its source types before it releases the main canvas, so
// anything still on the canvas at shutdown is read after free. The host
// removes every scene and source before it shuts down; do the same.
void HeadlessObs::removeRemainingSources()
{
	std::vector<obs_source_t *> remaining;
	auto collect = [](void *param, obs_source_t *source) {
		static_cast<std::vector<obs_source_t *> *>(param)->push_back(obs_source_get_ref(source));
		return true;
	};
	obs_enum_scenes(collect, &remaining);
	obs_enum_sources(collect, &remaining);
	for (obs_source_t *source : remaining) {
		obs_source_remove(source);
		obs_source_release(source);
	}
}

void HeadlessObs::stop()
{
	if (started) {
		removeRemainingSources();
		// As at OBS's exit: an output a test left running (one that failed
		// half-way, say) is being released on a thread of its own, which
		// must be done with libobs before it shuts down.
		endStuckOutputs(4000);
		obs_shutdown();
		started = false;
	}
	if (display) {
		XCloseDisplay(display);
		display = nullptr;
	}
	base_set_log_handler(nullptr, nullptr);
}

QStringList HeadlessObs::logLines() const
{
	std::lock_guard<std::mutex> guard(logLock);
	return lines;
}

bool HeadlessObs::logContains(const QString &text) const
{
	std::lock_guard<std::mutex> guard(logLock);
	return std::any_of(lines.cbegin(), lines.cend(), [&text](const QString &line) { return line.contains(text); });
}

void HeadlessObs::logHandler(int level, const char *format, va_list args, void *param)
{
	char buffer[4096];
	vsnprintf(buffer, sizeof(buffer), format, args);
	auto *self = static_cast<HeadlessObs *>(param);
	{
		std::lock_guard<std::mutex> guard(self->logLock);
		self->lines.append(QString::fromUtf8(buffer));
	}
	// Keep test output readable: warnings and errors only, unless asked.
	static const bool verbose = qEnvironmentVariableIsSet("TANDREL_OBS_VERBOSE");
	if (level <= LOG_WARNING || verbose)
		fprintf(stderr, "obs: %s\n", buffer);
}
