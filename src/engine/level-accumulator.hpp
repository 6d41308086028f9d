// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct audio_data;

// Audio levels gathered on libobs' audio threads since a meter last read and
// reset them (takeLevels, on the user-interface thread). `lock` guards every
// channel.
struct LevelAccumulator {
	// A 7.1 layout; any channels beyond are not metered.
	static constexpr size_t channelLimit = 8;

	struct Channel {
		float peak = 0.0f; // largest absolute sample
		double sumOfSquares = 0.0;
		uint64_t sampleCount = 0;
	};

	std::mutex lock;
	std::array<Channel, channelLimit> channels = {};
};

// Adds one block of float planar audio. Runs on audio threads: it allocates
// nothing and holds the lock only to merge the block's statistics; samples
// that are not finite are skipped.
void accumulateLevels(LevelAccumulator &accumulator, const audio_data *audioData, uint64_t channelCount);

// One reading of a level accumulator: linear amplitudes per channel, 1.0 is
// full scale; all zeros means silence. The cards' meters show it.
struct MeterLevels {
	std::array<float, LevelAccumulator::channelLimit> peak = {};
	std::array<float, LevelAccumulator::channelLimit> rms = {};
};

// Reads and resets the accumulator: the levels since the previous reading.
// User-interface thread.
MeterLevels takeLevels(LevelAccumulator &accumulator);
