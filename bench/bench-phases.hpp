// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "bench-meters.hpp"
#include "bench-options.hpp"
#include "engine-clips.hpp"
#include "media-probe.hpp"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class RecordingController;
struct obs_source;
typedef struct obs_source obs_source_t;

// What every measurement works with. `raw` collects the numbers behind the
// table, one line each.
struct BenchSetup {
	const BenchOptions &options;
	RecordingController &controller;
	obs_source_t *source;
	obs_source_t *scene;
	QString folder;
	double startedAt;
	QStringList *raw;

	void progress(const QString &text) const;
	void record(const QString &line) const;
	void recordLoad(const QString &when) const;
};

// MinimalScene is for reading the scene figures only: the libobs path with
// the scene itself in channel 0.
// EngineMatchObs records the source as EngineSource does, but with "Match
// OBS recording" and a profile whose x264 settings are the x264 choice's.
// EngineThreeTracks records the source as EngineSource does, with OBS's
// tracks 1 and 2 after its own sound: two extra audio tracks.
enum class CpuPath : int {
	Idle,
	EngineSource,
	EngineScene,
	Minimal,
	MinimalScene,
	ObsMain,
	EngineMatchObs,
	EngineThreeTracks
};
constexpr int cpuPathCount = 8;
// The audio tracks EngineThreeTracks records beyond EngineSource's one.
constexpr int benchExtraTracks = 2;
QString cpuPathName(CpuPath path);

// One window per path and round; an invalid window is a path that failed.
struct CpuResult {
	std::vector<std::array<MeterWindow, cpuPathCount>> rounds;
};

struct CapacityStep {
	int clips = 0;
	// 2 when the first window was not clean and the count ran once more.
	int attempts = 1;
	MeterWindow window;
	QString error;

	bool clean() const { return error.isEmpty() && window.valid && window.lagged == 0 && window.skipped == 0; }
};

struct CapacityResult {
	std::vector<CapacityStep> engine;
	std::vector<CapacityStep> minimal;
};

struct StopResult {
	bool ran = false;
	QString error;
	int clipsStarted = 0;
	StopReport report;
	std::vector<MediaInfo> media;
};

struct RssSample {
	double seconds;
	double megabytes;
};

struct RssResult {
	bool ran = false;
	QString error;
	std::vector<RssSample> samples;
	MeterWindow window;
	BenchClipResult clip;
	MediaInfo media;
};

CpuResult measureCpu(const BenchSetup &setup);
CapacityResult measureCapacity(const BenchSetup &setup);
StopResult measureStop(const BenchSetup &setup);
RssResult measureRss(const BenchSetup &setup);

// "h264 640x360 aac 2ch 15.0 s", or why the file is not readable.
QString describeMedia(const MediaInfo &media);
