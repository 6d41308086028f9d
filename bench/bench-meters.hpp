// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Process-wide counters, read at both ends of a measuring window.
struct MeterSample {
	double wall = 0;     // steady clock, seconds
	double cpu = 0;      // this process, user + system (getrusage)
	double childCpu = 0; // live descendant processes: OBS's muxer helpers write the files
	uint32_t lagged = 0; // frames libobs rendered too late (obs_get_lagged_frames)
};

// What changed over one window.
struct MeterWindow {
	bool valid = false;
	double wall = 0;
	double cpu = 0;
	double childCpu = 0;
	uint32_t lagged = 0;
	uint64_t skipped = 0;

	double cpuRate() const { return cpu / wall; }
	double childRate() const { return childCpu / wall; }
};

enum class SampleEnd { Start, Finish };
MeterSample takeSample(SampleEnd end);
MeterWindow windowBetween(const MeterSample &start, const MeterSample &end);

// Sleeps through `seconds` and reports the counters' change over it;
// `skippedFrames` totals the skipped frames of the video outputs in use.
MeterWindow measureWindow(double seconds, const std::function<uint64_t()> &skippedFrames);

double residentMegabytes();
// The machine's 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
QString loadAverages();
double steadySeconds();
void sleepSeconds(double seconds);
double median(std::vector<double> values);
