// SPDX-License-Identifier: GPL-2.0-or-later
#include "test-sources.hpp"

#include <obs-module.h>
#include <util/platform.h>
#include <util/util_uint64.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Builds the sources the engine tests feed to libobs: stock colour sources made from settings, and
// input types defined here as tables of callbacks. The register functions hand those tables to
// libobs, which then creates, updates and destroys each instance through them. The tone and flash
// types run a thread per instance that pushes samples or frames at the pace of the system clock,
// and their destructors stop and join it. The render log type does the reverse: it waits to be
// rendered and notes the times in a map that the test reads under a lock.
obs_source_t *colorSourceWith(const char *name, obs_data_t *settings)
{
	obs_source_t *source = obs_source_create("color_source_v3", name, settings, nullptr);
	// Takes over the caller's reference, whether or not the create succeeded, so a caller must not
	// touch `settings` afterwards.
	obs_data_release(settings);
	return source;
}

obs_data_t *sizeSettings(int width, int height)
{
	obs_data_t *settings = obs_data_create();
	obs_data_set_int(settings, "width", width);
	obs_data_set_int(settings, "height", height);
	return settings;
}

const char *audioOnlyName(void *)
{
	return "Test audio only";
}

void *audioOnlyCreate(obs_data_t *, obs_source_t *source)
{
	// The instance needs no data of its own, so the source pointer stands in as a non-null result,
	// and destroy has nothing to free.
	return source;
}

void audioOnlyDestroy(void *) {}

} // namespace

obs_source_t *createColorSource(const char *name, int width, int height)
{
	return colorSourceWith(name, sizeSettings(width, height));
}

obs_source_t *createColorSource(const char *name, int width, int height, uint32_t abgr)
{
	obs_data_t *settings = sizeSettings(width, height);
	// Widened from unsigned, so a colour with full alpha stays positive: 0xff0000ff is stored as
	// 4278190335.
	obs_data_set_int(settings, "color", abgr);
	return colorSourceWith(name, settings);
}

void registerAudioOnlySource()
{
	obs_source_info info = {};
	info.id = "tandrel_test_audio_only";
	info.type = OBS_SOURCE_TYPE_INPUT;
	info.output_flags = OBS_SOURCE_AUDIO;
	info.get_name = audioOnlyName;
	info.create = audioOnlyCreate;
	info.destroy = audioOnlyDestroy;
	obs_register_source(&info);
}

namespace {

constexpr double twoPi = 6.283185307179586;

// Plays until destroyed; the settings are atomics, so that an update on the
// user-interface thread never races the playing thread.
class ToneSource {
public:
	ToneSource(obs_data_t *settings, obs_source_t *owner);
	~ToneSource();
	ToneSource(const ToneSource &) = delete;
	ToneSource &operator=(const ToneSource &) = delete;

	void update(obs_data_t *settings);

private:
	void play();
	void fillBlock(float *left, float *right, uint32_t frames);

	obs_source_t *source;
	uint32_t sampleRate = 48000;
	std::atomic<double> level{0.0};
	std::atomic<double> frequency{0.0};
	std::atomic<int64_t> clockOffsetNs{0};
	std::atomic<bool> playing{true};
	double phase = 0.0; // only touched by the playing thread
	std::thread thread;
};

ToneSource::ToneSource(obs_data_t *settings, obs_source_t *owner) : source(owner)
{
	obs_audio_info info = {};
	if (obs_get_audio_info(&info) && info.samples_per_sec > 0)
		sampleRate = info.samples_per_sec;
	// The settings must be in place before the thread starts, or the first block could play at the
	// initial level of 0.
	update(settings);
	thread = std::thread([this] { play(); });
}

ToneSource::~ToneSource()
{
	// The flag comes first, or join would never return. The loop tests it once per block, so
	// destruction can wait about 10 ms for the block in progress.
	playing = false;
	thread.join();
}

void ToneSource::update(obs_data_t *settings)
{
	level = obs_data_get_double(settings, toneLevelKey);
	frequency = obs_data_get_double(settings, toneFrequencyKey);
	clockOffsetNs = obs_data_get_int(settings, toneClockOffsetKey) * 1000000;
}

// Level and frequency are read once per block, so a change is heard from a block's first frame.
// The step is the angle per frame: 440 Hz at 48000 gives about 0.0576 radians. A step of exactly 0
// gives the plain level, as the sine of an unmoving phase would be constant too, but not at the
// level asked for.
void ToneSource::fillBlock(float *left, float *right, uint32_t frames)
{
	const double amplitude = level;
	const double step = twoPi * frequency / sampleRate;
	for (uint32_t i = 0; i < frames; i++) {
		const double value = step == 0.0 ? amplitude : amplitude * std::sin(phase);
		left[i] = right[i] = static_cast<float>(value);
		// The phase carries over from block to block, so the wave has no jump at their borders;
		// wrapping it keeps it small and precise.
		phase = std::fmod(phase + step, twoPi);
	}
}

// Each block is handed over once it has been "recorded", stamped with the
// system time of its first frame, as a capture device would.
void ToneSource::play()
{
	const uint32_t blockFrames = sampleRate / 100;
	std::vector<float> left(blockFrames), right(blockFrames);
	const uint64_t start = os_gettime_ns();
	for (uint64_t played = 0; playing; played += blockFrames) {
		// Both times come from the total frame count, not from adding up block lengths, so
		// rounding never builds up. At 48000, 480 frames played give 10000000 ns.
		const uint64_t blockStart = start + util_mul_div64(played, 1000000000, sampleRate);
		const uint64_t blockEnd = start + util_mul_div64(played + blockFrames, 1000000000, sampleRate);
		os_sleepto_ns(blockEnd);
		fillBlock(left.data(), right.data(), blockFrames);

		// Read once, so that the test and the sum below use the same offset even if an update
		// comes between them.
		const int64_t offset = clockOffsetNs;
		obs_source_audio audio = {};
		audio.data[0] = reinterpret_cast<const uint8_t *>(left.data());
		audio.data[1] = reinterpret_cast<const uint8_t *>(right.data());
		audio.frames = blockFrames;
		audio.speakers = SPEAKERS_STEREO;
		audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
		audio.samples_per_sec = sampleRate;
		// An offset that reaches back past zero is held at 0. Otherwise the unsigned sum wraps
		// round to a subtraction: a start of 5000000 with an offset of -2000000 gives 3000000.
		audio.timestamp = offset < 0 && blockStart < static_cast<uint64_t>(-offset)
					  ? 0
					  : blockStart + static_cast<uint64_t>(offset);
		obs_source_output_audio(source, &audio);
	}
}

const char *toneName(void *)
{
	return "Test tone";
}

void toneDefaults(obs_data_t *settings)
{
	obs_data_set_default_double(settings, toneLevelKey, 0.5);
	obs_data_set_default_double(settings, toneFrequencyKey, 0.0);
	obs_data_set_default_int(settings, toneClockOffsetKey, 0);
}

void *toneCreate(obs_data_t *settings, obs_source_t *source)
{
	return new ToneSource(settings, source);
}

void toneDestroy(void *data)
{
	delete static_cast<ToneSource *>(data);
}

void toneUpdate(void *data, obs_data_t *settings)
{
	static_cast<ToneSource *>(data)->update(settings);
}

} // namespace

void registerToneSource()
{
	obs_source_info info = {};
	info.id = toneSourceId;
	info.type = OBS_SOURCE_TYPE_INPUT;
	info.output_flags = OBS_SOURCE_AUDIO;
	info.get_name = toneName;
	info.get_defaults = toneDefaults;
	info.create = toneCreate;
	info.destroy = toneDestroy;
	info.update = toneUpdate;
	obs_register_source(&info);
}

namespace {

constexpr uint32_t renderLogSize = 64;

// Written on the graphics thread, read on the test's thread. libobs keeps a
// source's own data to itself, so the renders are noted here by source.
std::mutex renderLogLock;
// The pointer is used only as a key. An entry appears at the source's first render and goes when
// the source is destroyed.
std::map<const obs_source_t *, std::vector<uint64_t>> renderLog;

const char *renderLogName(void *)
{
	return "Test render log";
}

void *renderLogCreate(obs_data_t *, obs_source_t *source)
{
	return source;
}

// Without the erase, a later source created at the same address would inherit these times.
void renderLogDestroy(void *data)
{
	std::lock_guard<std::mutex> guard(renderLogLock);
	renderLog.erase(static_cast<obs_source_t *>(data));
}

uint32_t renderLogDimension(void *)
{
	return renderLogSize;
}

void renderLogRender(void *data, gs_effect_t *)
{
	std::lock_guard<std::mutex> guard(renderLogLock);
	// The frame time is the same throughout one video frame, so a source rendered twice in a frame
	// is noted twice with equal times.
	renderLog[static_cast<obs_source_t *>(data)].push_back(obs_get_video_frame_time());
}

} // namespace

void registerRenderLogSource()
{
	obs_source_info info = {};
	info.id = renderLogSourceId;
	info.type = OBS_SOURCE_TYPE_INPUT;
	info.output_flags = OBS_SOURCE_VIDEO;
	info.get_name = renderLogName;
	info.create = renderLogCreate;
	info.destroy = renderLogDestroy;
	info.get_width = renderLogDimension;
	info.get_height = renderLogDimension;
	info.video_render = renderLogRender;
	obs_register_source(&info);
}

// Returns a copy made under the lock, so later renders do not disturb it. Looking up with find
// leaves the map unchanged for a source not yet rendered, which gives an empty list.
std::vector<uint64_t> renderedFrameTimes(obs_source_t *source)
{
	std::lock_guard<std::mutex> guard(renderLogLock);
	const auto found = renderLog.find(source);
	return found == renderLog.end() ? std::vector<uint64_t>() : found->second;
}

namespace {

class FlashBeepSource {
public:
	explicit FlashBeepSource(obs_source_t *owner);
	~FlashBeepSource();
	FlashBeepSource(const FlashBeepSource &) = delete;
	FlashBeepSource &operator=(const FlashBeepSource &) = delete;

	// Set before the constructor's body starts the thread and constant from then on, so the test
	// can read it without a lock.
	const uint64_t start = os_gettime_ns();

private:
	static constexpr uint32_t side = 64;
	void run();
	void sendAudio(uint64_t firstSample, uint32_t frames, uint64_t timestamp);
	void sendFrame(uint64_t frameIndex, uint64_t timestamp);

	obs_source_t *source;
	uint32_t sampleRate = 48000;
	std::vector<uint8_t> white = std::vector<uint8_t>(side * side * 4, 0xff);
	std::vector<uint8_t> dark = std::vector<uint8_t>(side * side * 4, 0x10);
	std::vector<float> samples;
	std::atomic<bool> running{true};
	std::thread thread;
};

FlashBeepSource::FlashBeepSource(obs_source_t *owner) : source(owner)
{
	obs_audio_info info = {};
	if (obs_get_audio_info(&info) && info.samples_per_sec > 0)
		sampleRate = info.samples_per_sec;
	// Holds one block of 10 ms. sendAudio fills it without a bounds check, so it must not be asked
	// for more frames than this.
	samples.resize(sampleRate / 100);
	// The fill gave all four bytes of a pixel 0x10; the fourth is alpha in BGRA and must be full
	// for the dark picture to be opaque.
	for (size_t alpha = 3; alpha < dark.size(); alpha += 4)
		dark[alpha] = 0xff;
	thread = std::thread([this] { run(); });
}

FlashBeepSource::~FlashBeepSource()
{
	running = false;
	thread.join();
}

// The first fifth of every second is "on", counted in samples and frames
// from one start, so that both begin each flash at the same instant.
void FlashBeepSource::sendAudio(uint64_t firstSample, uint32_t frames, uint64_t timestamp)
{
	for (uint32_t i = 0; i < frames; i++) {
		const uint64_t sample = firstSample + i;
		// At 48000 the beep covers samples 0 to 9599 of each second. Its phase is counted from the
		// second's start, so every beep begins at a sine of 0.
		const bool on = sample % sampleRate < sampleRate / 5;
		samples[i] =
			on ? float(0.5 * std::sin(twoPi * 1000.0 * double(sample % sampleRate) / sampleRate)) : 0.0f;
	}
	obs_source_audio audio = {};
	audio.data[0] = reinterpret_cast<const uint8_t *>(samples.data());
	audio.frames = frames;
	audio.speakers = SPEAKERS_MONO;
	audio.format = AUDIO_FORMAT_FLOAT;
	audio.samples_per_sec = sampleRate;
	audio.timestamp = timestamp;
	obs_source_output_audio(source, &audio);
}

void FlashBeepSource::sendFrame(uint64_t frameIndex, uint64_t timestamp)
{
	// With 30 frames a second, frames 0 to 5 of each second are white.
	const bool on = frameIndex % flashBeepFps < flashBeepFps / 5;
	obs_source_frame frame = {};
	frame.data[0] = on ? white.data() : dark.data();
	frame.linesize[0] = side * 4;
	frame.width = side;
	frame.height = side;
	frame.format = VIDEO_FORMAT_BGRA;
	frame.timestamp = timestamp;
	frame.full_range = true;
	obs_source_output_video(source, &frame);
}

// The audio blocks set the pace, and each takes along the frames that fall due before its end.
// Frame 1, at about 33.3 ms, goes out with the block from 30 to 40 ms.
void FlashBeepSource::run()
{
	const uint32_t blockFrames = sampleRate / 100;
	uint64_t nextFrame = 0;
	auto frameTime = [this](uint64_t index) {
		return start + util_mul_div64(index, 1000000000, flashBeepFps);
	};
	for (uint64_t played = 0; running; played += blockFrames) {
		const uint64_t blockEnd = start + util_mul_div64(played + blockFrames, 1000000000, sampleRate);
		os_sleepto_ns(blockEnd);
		sendAudio(played, blockFrames, start + util_mul_div64(played, 1000000000, sampleRate));
		// A frame due exactly at the block's end waits for the next block, whose first sample has
		// that same time: frame 3, at 100 ms, follows the block that starts there.
		for (; frameTime(nextFrame) < blockEnd; nextFrame++)
			sendFrame(nextFrame, frameTime(nextFrame));
	}
}

const char *flashBeepName(void *)
{
	return "Test flash and beep";
}

void *flashBeepCreate(obs_data_t *, obs_source_t *source)
{
	return new FlashBeepSource(source);
}

void flashBeepDestroy(void *data)
{
	delete static_cast<FlashBeepSource *>(data);
}

} // namespace

uint64_t flashBeepClockStart(obs_source_t *source)
{
	// The cast is unchecked, so `source` must be of the flash and beep type, whose create callback
	// returned this object.
	return static_cast<FlashBeepSource *>(obs_obj_get_data(source))->start;
}

void registerFlashBeepSource()
{
	obs_source_info info = {};
	info.id = flashBeepSourceId;
	info.type = OBS_SOURCE_TYPE_INPUT;
	// Asynchronous video is pushed by the source's own thread, so the type has no render or size
	// callbacks; the size comes with each frame.
	info.output_flags = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_AUDIO;
	info.get_name = flashBeepName;
	info.create = flashBeepCreate;
	info.destroy = flashBeepDestroy;
	obs_register_source(&info);
}
