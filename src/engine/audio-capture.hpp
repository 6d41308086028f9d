// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct audio_data;
struct audio_output_data;
struct obs_source;
typedef struct obs_source obs_source_t;

// Sample-frame index of a time in nanoseconds, rounded to the nearest frame.
int64_t audioFrameAtTime(uint64_t timeNs, uint32_t sampleRate);
// Time in nanoseconds at which a (non-negative) frame index starts.
uint64_t audioTimeOfFrame(int64_t frame, uint32_t sampleRate);

// A recording's own audio, captured on libobs's audio threads and stored by
// sample time in a two-second ring, then read back one output tick at a time
// by the recording's private audio output. Frames the reader finds missing
// inside the span already written (or that arrive after the reader passed
// them) are counted as timing gaps.
//
// All storage is allocated here, once; writing and reading only copy under
// the one lock.
class AudioCaptureBuffer {
public:
	// Frames per output tick of a libobs audio output.
	static constexpr int64_t tickFrames = 1024;
	// How far a single source's audio is read behind the output's clock, so
	// that late source audio is still in time.
	static constexpr uint64_t sourceLagNs = 240000000;

	// `isScene`: fed by the scene mix, whose time stamps already follow the
	// system clock, rather than by one source's capture callback.
	AudioCaptureBuffer(uint32_t sampleRate, uint32_t channels, bool isScene);
	AudioCaptureBuffer(const AudioCaptureBuffer &) = delete;
	AudioCaptureBuffer &operator=(const AudioCaptureBuffer &) = delete;

	// Stores one captured block; `nowNs` is the system clock, against which
	// a source's own clock is re-based (unused for the scene mix).
	void writeAudio(const audio_data *block, bool muted);
	void writeAudio(const audio_data *block, bool muted, uint64_t nowNs);

	// Copies the 1024 frames of the tick that starts at `startTime` into
	// `planes` (missing frames are left untouched) and sets `outTime` to the
	// time of the first frame copied. Returns false when there is nothing to
	// play yet (the scene mix has not delivered the whole tick).
	bool readTick(uint64_t startTime, uint64_t *outTime, float *const planes[], size_t planeCount);

	uint64_t audioGapMilliseconds() const;

	uint32_t sampleRate() const { return rate; }
	uint32_t channels() const { return channelCount; }
	bool isScene() const { return sceneMix; }

private:
	int64_t rebasedPosition(int64_t sourceFrame, int64_t frames, int64_t nowFrame);
	void storeFrames(const audio_data *block, bool muted, int64_t start, int64_t frames);
	bool chooseReadFrame(uint64_t startTime, uint64_t *outTime, int64_t *firstFrameOfTick);
	int64_t nextSceneFrame();
	void copyTick(int64_t first, float *const planes[], size_t planeCount);

	const uint32_t rate;
	const uint32_t channelCount;
	const int64_t capacity;
	const bool sceneMix;

	mutable std::mutex lock;
	std::vector<int64_t> frameTags;
	std::vector<float> samples;
	int64_t writeCursor = -1;
	int64_t readCursor = -1;
	int64_t firstFrame = -1;
	int64_t writtenEnd = -1;
	int64_t clockOffset = 0;
	uint64_t gapFrames = 0;
	bool rebasing = false;
};

// libobs callbacks, to be passed as they are.
// Source audio capture callback (`obs_source_add_audio_capture_callback`);
// `param` is the AudioCaptureBuffer.
void onSourceAudioCapture(void *param, obs_source_t *source, const audio_data *audio, bool muted);
// Input callback of a private audio output (`audio_output_open`); `param` is
// the AudioCaptureBuffer, or null for a track of silence.
bool onPrivateAudioInput(void *param, uint64_t startTime, uint64_t endTime, uint64_t *outTime, uint32_t activeMixers,
			 audio_output_data *mixes);
