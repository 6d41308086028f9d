// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio-capture.hpp"

#include <media-io/audio-io.h>
#include <util/platform.h>

#include <algorithm>
#include <numeric>

namespace {

constexpr uint64_t nsPerSecond = 1000000000;

int64_t distance(int64_t a, int64_t b)
{
	return a > b ? a - b : b - a;
}

} // namespace

int64_t audioFrameAtTime(uint64_t timeNs, uint32_t sampleRate)
{
	const uint64_t rate = sampleRate;
	const uint64_t whole = rate * (timeNs / nsPerSecond);
	const uint64_t part = (rate * (timeNs % nsPerSecond) + nsPerSecond / 2) / nsPerSecond;
	return static_cast<int64_t>(whole + part);
}

uint64_t audioTimeOfFrame(int64_t frame, uint32_t sampleRate)
{
	if (frame < 0 || sampleRate == 0)
		return 0;
	const uint64_t index = static_cast<uint64_t>(frame);
	const uint64_t rate = sampleRate;
	return (index % rate) * nsPerSecond / rate + (index / rate) * nsPerSecond;
}

AudioCaptureBuffer::AudioCaptureBuffer(uint32_t sampleRate, uint32_t channels, bool isScene)
    : rate(sampleRate), channelCount(std::min<uint32_t>(channels, MAX_AV_PLANES)),
      capacity(2 * static_cast<int64_t>(sampleRate)), sceneMix(isScene), frameTags(static_cast<size_t>(capacity), -1),
      samples(static_cast<size_t>(capacity) * channelCount, 0.0f)
{
}

void AudioCaptureBuffer::writeAudio(const audio_data *block, bool muted)
{
	writeAudio(block, muted, sceneMix ? 0 : os_gettime_ns());
}

void AudioCaptureBuffer::writeAudio(const audio_data *block, bool muted, uint64_t nowNs)
{
	if (!block || capacity == 0)
		return;
	const int64_t frames = std::min<int64_t>(block->frames, capacity);
	if (frames == 0)
		return;
	const int64_t sourceFrame = audioFrameAtTime(block->timestamp, rate);
	const int64_t nowFrame = audioFrameAtTime(nowNs, rate);

	std::lock_guard<std::mutex> guard(lock);
	const int64_t position = sceneMix ? sourceFrame : rebasedPosition(sourceFrame, frames, nowFrame);
	const int64_t start = std::max<int64_t>(position, 0);
	writeCursor = start + frames;
	if (firstFrame < 0)
		firstFrame = start;
	storeFrames(block, muted, start, frames);
	writtenEnd = std::max(writtenEnd, writeCursor);
}

// Where a source's block belongs on the system clock. A source whose clock
// runs more than two seconds away from the system clock (from its first
// block on, or later), or that jumps back by more than half a second once
// re-based, is moved so that the block ends now; its later blocks keep that
// offset. Small holes between blocks are closed so that jitter in the
// source's time stamps makes no audible gaps.
int64_t AudioCaptureBuffer::rebasedPosition(int64_t sourceFrame, int64_t frames, int64_t nowFrame)
{
	int64_t position = sourceFrame + clockOffset;
	const bool jumpedBack = rebasing && position < writeCursor - static_cast<int64_t>(rate / 2);
	// Not only for a source re-based at its first block: one that started in
	// step and then jumped away would otherwise be dropped unnoticed (behind
	// the reader) or land seconds away from it.
	const bool drifted = distance(position, nowFrame) > 2 * static_cast<int64_t>(rate);
	if (jumpedBack || drifted) {
		rebasing = true;
		clockOffset = nowFrame - sourceFrame - frames;
		position = nowFrame - frames;
	}
	if (writeCursor >= 0 && distance(position, writeCursor) <= static_cast<int64_t>(rate / 40))
		position = writeCursor;
	return position;
}

// Frames the reader already passed are dropped (late audio it played as
// silence: a gap, unless the reader counted it missing already); the rest is
// copied into the ring a contiguous run at a time. These copies run on OBS's
// audio thread for every block, so they stay plain memory copies rather than
// work per sample.
void AudioCaptureBuffer::storeFrames(const audio_data *block, bool muted, int64_t start, int64_t frames)
{
	const int64_t end = start + frames;
	const int64_t firstKept = std::clamp<int64_t>(readCursor, start, end);
	if (writtenEnd >= 0 && firstKept > std::max(start, writtenEnd))
		gapFrames += static_cast<uint64_t>(firstKept - std::max(start, writtenEnd));

	for (int64_t frame = firstKept; frame < end;) {
		const int64_t slot = frame % capacity;
		const int64_t run = std::min(end - frame, capacity - slot);
		const auto tags = frameTags.begin() + slot;
		std::iota(tags, tags + run, frame);
		for (uint32_t channel = 0; channel < channelCount; channel++) {
			float *to = samples.data() + channel * capacity + slot;
			const float *from = muted ? nullptr : reinterpret_cast<const float *>(block->data[channel]);
			if (from)
				std::copy_n(from + (frame - start), run, to);
			else
				std::fill_n(to, run, 0.0f);
		}
		frame += run;
	}
}

bool AudioCaptureBuffer::readTick(uint64_t startTime, uint64_t *outTime, float *const planes[], size_t planeCount)
{
	*outTime = startTime;
	if (capacity == 0)
		return true;
	std::lock_guard<std::mutex> guard(lock);
	int64_t first = 0;
	if (!chooseReadFrame(startTime, outTime, &first))
		return false;
	readCursor = first + tickFrames;
	copyTick(first, planes, planeCount);
	return true;
}

// The scene mix arrives on OBS's own audio clock, so the reader follows it
// tick by tick; a single source is read on the output's clock, a little late.
bool AudioCaptureBuffer::chooseReadFrame(uint64_t startTime, uint64_t *outTime, int64_t *firstFrameOfTick)
{
	if (sceneMix) {
		const int64_t first = nextSceneFrame();
		if (first < 0 || first + tickFrames > writtenEnd)
			return false;
		*outTime = audioTimeOfFrame(first, rate);
		*firstFrameOfTick = first;
		return true;
	}
	const uint64_t lagged = startTime > sourceLagNs ? startTime - sourceLagNs : 0;
	*outTime = lagged;
	*firstFrameOfTick = audioFrameAtTime(lagged, rate);
	return true;
}

// The reader plays one tick per tick of its output, so it never makes up
// ground on the mix: ticks it waits through while OBS's audio thread is held
// up, and a late start, keep it behind for the rest of the clip.
//
// So the first tick is the newest whole one: the mix is captured from before
// the clip's encoder starts, and the encoder cuts audio older than its first
// video frame anyway. And a reader that fell more than the ring's length
// behind (a long stall on a busy machine) moves forward, counting what it
// passes as a gap; without the move it would go on reading overwritten
// slots, and so play silence, for the rest of the clip.
//
// It moves to half a ring behind the newest audio, not to the oldest still
// held: at the ring's edge every later hiccup of the audio thread would
// overwrite the next tick too, dropping one more tick each time and moving
// the audio ahead of the video. With the headroom one shift is counted, and
// then the reader stays steady.
int64_t AudioCaptureBuffer::nextSceneFrame()
{
	if (firstFrame < 0)
		return -1;
	if (readCursor < 0)
		return std::max(firstFrame, writtenEnd - tickFrames);
	const int64_t oldestHeld = writtenEnd - capacity;
	if (readCursor < oldestHeld) {
		const int64_t resumeAt = oldestHeld + capacity / 2;
		gapFrames += static_cast<uint64_t>(resumeAt - readCursor);
		return resumeAt;
	}
	return readCursor;
}

// Copies the tick's frames that the ring holds, a contiguous run at a time;
// a frame whose slot holds another frame is missing (a gap when it lies
// inside the span already written) and stays as the caller left it.
void AudioCaptureBuffer::copyTick(int64_t first, float *const planes[], size_t planeCount)
{
	const size_t copied = std::min<size_t>(channelCount, planeCount);
	int64_t frame = first;
	while (frame < first + tickFrames) {
		const int64_t slot = frame % capacity;
		if (frameTags[static_cast<size_t>(slot)] != frame) {
			if (firstFrame >= 0 && firstFrame <= frame && frame < writtenEnd)
				gapFrames++;
			frame++;
			continue;
		}
		int64_t run = 1;
		const int64_t longest = std::min(first + tickFrames - frame, capacity - slot);
		while (run < longest && frameTags[static_cast<size_t>(slot + run)] == frame + run)
			run++;
		for (size_t channel = 0; channel < copied; channel++) {
			if (planes[channel])
				std::copy_n(samples.data() + channel * static_cast<size_t>(capacity) + slot, run,
					    planes[channel] + (frame - first));
		}
		frame += run;
	}
}

uint64_t AudioCaptureBuffer::audioGapMilliseconds() const
{
	std::lock_guard<std::mutex> guard(lock);
	return rate ? gapFrames * 1000 / rate : 0;
}

void onSourceAudioCapture(void *param, obs_source_t *, const audio_data *audio, bool muted)
{
	if (param)
		static_cast<AudioCaptureBuffer *>(param)->writeAudio(audio, muted);
}

bool onPrivateAudioInput(void *param, uint64_t startTime, uint64_t, uint64_t *outTime, uint32_t activeMixers,
			 audio_output_data *mixes)
{
	if (activeMixers == 0)
		return false;
	*outTime = startTime;
	// Without a capture behind it the output plays silence on its own clock.
	if (!param || !mixes)
		return true;
	return static_cast<AudioCaptureBuffer *>(param)->readTick(startTime, outTime, mixes[0].data,
								  MAX_AUDIO_CHANNELS);
}
