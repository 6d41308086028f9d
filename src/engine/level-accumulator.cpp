// SPDX-License-Identifier: GPL-2.0-or-later
#include "level-accumulator.hpp"

#include <media-io/audio-io.h>

#include <algorithm>
#include <cmath>

// Measures planar float audio on the audio threads and turns the totals into linear peak and RMS
// values for the meters. Each block is measured into local statistics without the lock, then
// merged into the shared accumulator under it. A reading copies and clears those totals under the
// same lock and takes the square roots afterwards.
static_assert(MAX_AV_PLANES >= LevelAccumulator::channelLimit, "every metered channel has a plane");

namespace {

LevelAccumulator::Channel measurePlane(const float *samples, uint32_t frames)
{
	LevelAccumulator::Channel measured;
	// A missing plane keeps a sample count of 0, so merging it changes neither the peak nor the
	// RMS.
	if (!samples)
		return measured;
	for (uint32_t i = 0; i < frames; i++) {
		const float magnitude = std::fabs(samples[i]);
		// One corrupt sample must not pin the meter at full scale or
		// poison the RMS for the rest of the reading.
		if (!std::isfinite(magnitude))
			continue;
		measured.peak = std::max(measured.peak, magnitude);
		measured.sumOfSquares += double(magnitude) * double(magnitude);
		measured.sampleCount++;
	}
	return measured;
}

} // namespace

void accumulateLevels(LevelAccumulator &accumulator, const audio_data *audioData, uint64_t channelCount)
{
	if (!audioData)
		return;
	const size_t channels = static_cast<size_t>(std::min<uint64_t>(channelCount, LevelAccumulator::channelLimit));
	std::array<LevelAccumulator::Channel, LevelAccumulator::channelLimit> block = {};
	for (size_t c = 0; c < channels; c++)
		block[c] = measurePlane(reinterpret_cast<const float *>(audioData->data[c]), audioData->frames);

	std::lock_guard<std::mutex> guard(accumulator.lock);
	for (size_t c = 0; c < channels; c++) {
		LevelAccumulator::Channel &total = accumulator.channels[c];
		total.peak = std::max(total.peak, block[c].peak);
		total.sumOfSquares += block[c].sumOfSquares;
		total.sampleCount += block[c].sampleCount;
	}
}

MeterLevels takeLevels(LevelAccumulator &accumulator)
{
	std::array<LevelAccumulator::Channel, LevelAccumulator::channelLimit> taken;
	{
		std::lock_guard<std::mutex> guard(accumulator.lock);
		// Copying and clearing share one hold of the lock, so a merged block counts in exactly one
		// reading.
		taken = accumulator.channels;
		accumulator.channels.fill(LevelAccumulator::Channel());
	}
	MeterLevels levels;
	for (size_t i = 0; i < taken.size(); i++) {
		const LevelAccumulator::Channel &channel = taken[i];
		levels.peak[i] = channel.peak;
		// Samples 0.5 and -0.5 sum to 0.5 over 2, an RMS of 0.5.
		levels.rms[i] =
			channel.sampleCount == 0
				? 0.0f
				: static_cast<float>(std::sqrt(channel.sumOfSquares / double(channel.sampleCount)));
	}
	return levels;
}
