// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench-phases.hpp"

#include "direct-recording.hpp"

#include <obs.h>

#include <cstdio>
#include <memory>

namespace {

// Runs the benchmark's four measurements: CPU time per recording path, how many clips run at once,
// how long stopping takes and memory over a long clip. They share one pattern: start recordings
// through EngineClips or DirectRecording, let them settle, watch the counters over a window, stop,
// then report on the result. Stopping comes after the window, so its cost stays out of the CPU,
// capacity and memory figures. A recording that cannot start leaves an error line or field, and
// the run goes on. BenchSetup carries the options, sources and raw log through all of it.
constexpr double directStopTimeout = 10;

QString windowText(const MeterWindow &window)
{
	// A window that was never measured has a wall time of 0, and its rate prints as nan. Otherwise
	// 3 s of CPU over a 15 s window shows as 0.2000.
	return QStringLiteral("wall=%1 cpu=%2 cpu/s=%3 muxer-cpu=%4 lagged=%5 skipped=%6")
		.arg(window.wall, 0, 'f', 3)
		.arg(window.cpu, 0, 'f', 3)
		.arg(window.cpuRate(), 0, 'f', 4)
		.arg(window.childCpu, 0, 'f', 3)
		.arg(window.lagged)
		.arg(window.skipped);
}

void recordFinished(const BenchSetup &setup, const QString &what, const BenchClipResult &clip)
{
	// Called after the clip has stopped, so the probe reads a file that is no longer being
	// recorded.
	const QString media =
		clip.filePath.isEmpty() ? QStringLiteral("no file") : describeMedia(probeMedia(clip.filePath));
	// A status can span several lines; the replacement works on a copy and keeps the log at one
	// line per clip.
	setup.record(QStringLiteral("%1: %2, %3 s written, %4")
			     .arg(what, QString(clip.status).replace(QLatin1Char('\n'), QStringLiteral(" / ")))
			     .arg(clip.recordedSeconds)
			     .arg(media));
}

MeterWindow runIdle(const BenchSetup &setup)
{
	// Nothing records here, so there are no outputs whose skipped frames could be counted.
	return measureWindow(setup.options.windowSeconds, []() { return uint64_t(0); });
}

// OBS's profile as Advanced mode keeps it: its recording encoder x264 with
// the settings the x264 choice records with, so that only the way the clip
// comes to them differs.
ProfileEncoderSettings x264Profile()
{
	ProfileEncoderSettings profile;
	profile.videoEncoderId = EncoderChoice::SoftwareX264.encoderId();
	profile.videoSettings = defaultVideoSettings(VideoEncoderKind::X264, 1920, 1080, 30);
	profile.audioEncoderId = "ffmpeg_aac";
	obs_data_set_int(profile.audioSettings, "bitrate", fallbackAudioBitrate);
	return profile;
}

MeterWindow runEngine(const BenchSetup &setup, obs_source_t *source, const QString &label,
		      const ProfileEncoderSettings *profile = nullptr, const std::vector<AudioTrackChoice> &tracks = {})
{
	// `clips` keeps the recording going until stopAll(), so it has to live through the warm-up and
	// the window. The callback below refers to it as well.
	EngineClips clips(setup.controller, setup.folder, setup.options.audioMode, profile);
	clips.setAudioTracks(tracks);
	QString error;
	if (!clips.start(source, label, &error)) {
		setup.record(QStringLiteral("%1: failed to start: %2").arg(label, error));
		// The default window has `valid` false, which tells a path that failed to start from one
		// that used no CPU.
		return MeterWindow();
	}
	sleepSeconds(setup.options.warmUpSeconds);
	const MeterWindow window =
		measureWindow(setup.options.windowSeconds, [&clips]() { return clips.skippedFrames(); });
	const StopReport stop = clips.stopAll();
	for (const BenchClipResult &clip : stop.clips)
		recordFinished(setup, label, clip);
	return window;
}

MeterWindow runDirect(const BenchSetup &setup, obs_source_t *source, const QString &label)
{
	// A null `source` is passed on as it is; the ObsMain path uses that to record without a source
	// of its own.
	DirectRecording recording;
	QString error;
	if (!recording.start(source, label, setup.folder + QLatin1Char('/') + label + QStringLiteral(".mkv"), &error)) {
		setup.record(QStringLiteral("%1: failed to start: %2").arg(label, error));
		return MeterWindow();
	}
	sleepSeconds(setup.options.warmUpSeconds);
	const MeterWindow window =
		measureWindow(setup.options.windowSeconds, [&recording]() { return recording.skippedFrames(); });
	// Missing the timeout changes only the text of the log line: the window was measured before
	// the stop and is returned either way.
	const bool stopped = recording.stop(directStopTimeout);
	setup.record(QStringLiteral("%1: %2, %3")
			     .arg(label, stopped ? QStringLiteral("stopped") : QStringLiteral("did not stop in time"),
				  describeMedia(probeMedia(recording.path()))));
	return window;
}

MeterWindow runCpuPath(const BenchSetup &setup, CpuPath path, int round)
{
	// The round number becomes part of the label, so files of later rounds get their own names:
	// the second round's scene clip is "engine-scene-r2".
	const QString suffix = QStringLiteral("-r%1").arg(round + 1);
	switch (path) {
	case CpuPath::Idle:
		return runIdle(setup);
	case CpuPath::EngineSource:
		return runEngine(setup, setup.source, QStringLiteral("engine-source") + suffix);
	case CpuPath::EngineScene:
		return runEngine(setup, setup.scene, QStringLiteral("engine-scene") + suffix);
	case CpuPath::Minimal:
		return runDirect(setup, setup.source, QStringLiteral("minimal") + suffix);
	case CpuPath::MinimalScene:
		return runDirect(setup, setup.scene, QStringLiteral("minimal-scene") + suffix);
	case CpuPath::ObsMain:
		return runDirect(setup, nullptr, QStringLiteral("obs-main") + suffix);
	case CpuPath::EngineMatchObs: {
		// The profile is passed by address and has to outlive the clip; as a local of this case it
		// lasts until runEngine() has returned.
		const ProfileEncoderSettings profile = x264Profile();
		return runEngine(setup, setup.source, QStringLiteral("engine-match-obs") + suffix, &profile);
	}
	// obsTrack() is dereferenced without a check, so the numbers given must be tracks it accepts.
	case CpuPath::EngineThreeTracks:
		return runEngine(
			setup, setup.source, QStringLiteral("engine-three-tracks") + suffix, nullptr,
			{AudioTrackChoice::ownSound(), *AudioTrackChoice::obsTrack(1), *AudioTrackChoice::obsTrack(2)});
	}
	return MeterWindow();
}

CapacityStep engineCapacityStep(const BenchSetup &setup, int count)
{
	CapacityStep step;
	step.clips = count;
	EngineClips clips(setup.controller, setup.folder, setup.options.audioMode);
	// The first error ends the loop. The window is then left unmeasured, but the clips already
	// running are still stopped below.
	for (int i = 0; i < count && step.error.isEmpty(); i++)
		clips.start(setup.source, QStringLiteral("capacity-engine-%1-%2").arg(count).arg(i + 1), &step.error);
	if (step.error.isEmpty()) {
		sleepSeconds(setup.options.capacityWarmUpSeconds);
		step.window = measureWindow(setup.options.capacityWindowSeconds,
					    [&clips]() { return clips.skippedFrames(); });
	}
	const StopReport stop = clips.stopAll();
	// Success is read from the start of the status text, so this count depends on the wording
	// "Saved". It appears in the log line only; the returned step does not carry it.
	int saved = 0;
	for (const BenchClipResult &clip : stop.clips)
		saved += clip.status.startsWith(QStringLiteral("Saved")) ? 1 : 0;
	setup.record(QStringLiteral("capacity engine %1 clips: %2, %3/%4 saved%5")
			     .arg(count)
			     .arg(windowText(step.window))
			     .arg(saved)
			     .arg(stop.clips.size())
			     .arg(step.error.isEmpty() ? QString() : QStringLiteral(", error: ") + step.error));
	return step;
}

CapacityStep minimalCapacityStep(const BenchSetup &setup, int count)
{
	CapacityStep step;
	step.clips = count;
	// Held by pointer, so a recording stays at its address while the vector grows.
	std::vector<std::unique_ptr<DirectRecording>> recordings;
	for (int i = 0; i < count && step.error.isEmpty(); i++) {
		const QString label = QStringLiteral("capacity-minimal-%1-%2").arg(count).arg(i + 1);
		// Added before it is started, so a recording that fails to start is stopped and counted
		// too: if the second of three fails, the log shows a total of 2.
		recordings.push_back(std::make_unique<DirectRecording>());
		recordings.back()->start(setup.source, label, setup.folder + QLatin1Char('/') + label + ".mkv",
					 &step.error);
	}
	// Captures the vector by reference and sums over all recordings at each call; the window is
	// the difference of two such sums.
	auto skipped = [&recordings]() {
		uint64_t total = 0;
		for (const auto &recording : recordings)
			total += recording->skippedFrames();
		return total;
	};
	if (step.error.isEmpty()) {
		sleepSeconds(setup.options.capacityWarmUpSeconds);
		step.window = measureWindow(setup.options.capacityWindowSeconds, skipped);
	}
	int stopped = 0;
	// The recordings stop one after another, each with the full timeout, so a step with several
	// stuck ones can take a multiple of 10 s.
	for (const auto &recording : recordings)
		stopped += recording->stop(directStopTimeout) ? 1 : 0;
	setup.record(QStringLiteral("capacity minimal %1 clips: %2, %3/%4 stopped%5")
			     .arg(count)
			     .arg(windowText(step.window))
			     .arg(stopped)
			     .arg(recordings.size())
			     .arg(step.error.isEmpty() ? QString() : QStringLiteral(", error: ") + step.error));
	return step;
}

// A count that lags or skips in its window runs once more, because one
// window on a shared machine can be hit by load from elsewhere; it fails
// when the second window is not clean either.
CapacityStep stepWithRetry(const BenchSetup &setup, int count, const QString &what,
			   CapacityStep (*run)(const BenchSetup &, int))
{
	setup.progress(QStringLiteral("capacity: %1 %2").arg(count).arg(what));
	const CapacityStep first = run(setup, count);
	// Only a window that lagged or skipped is repeated; a step with an error is returned at once.
	if (first.clean() || !first.error.isEmpty())
		return first;
	setup.progress(QStringLiteral("capacity: %1 %2 once more").arg(count).arg(what));
	// The second step replaces the first in the result, while the raw log keeps the lines of both.
	// It builds the same labels again, so the minimal recordings go to the same file paths.
	CapacityStep second = run(setup, count);
	second.attempts = 2;
	return second;
}

} // namespace

void BenchSetup::progress(const QString &text) const
{
	// `startedAt` must come from steadySeconds() as well, since the steady clock has no fixed
	// relation to the time of day.
	fprintf(stderr, "[%7.1f s] %s\n", steadySeconds() - startedAt, text.toUtf8().constData());
	fflush(stderr);
}

// Lagged frames on a shared machine mean little without the load beside them.
void BenchSetup::recordLoad(const QString &when) const
{
	record(QStringLiteral("load averages %1: %2").arg(when, loadAverages()));
}

void BenchSetup::record(const QString &line) const
{
	// The list belongs to the caller and has to outlive this setup; going through a pointer lets a
	// const method append to it.
	raw->append(line);
	progress(line);
}

QString cpuPathName(CpuPath path)
{
	switch (path) {
	case CpuPath::Idle:
		return QStringLiteral("idle (media playing, nothing recording)");
	case CpuPath::EngineSource:
		return QStringLiteral("(a) engine, source ISO");
	case CpuPath::EngineScene:
		return QStringLiteral("(a) engine, scene ISO");
	case CpuPath::Minimal:
		return QStringLiteral("(b) minimal libobs, private canvas");
	case CpuPath::MinimalScene:
		return QStringLiteral("(b) minimal libobs, scene in channel 0");
	case CpuPath::ObsMain:
		return QStringLiteral("(c) OBS main canvas");
	case CpuPath::EngineMatchObs:
		return QStringLiteral("(a) engine, source, match OBS x264");
	case CpuPath::EngineThreeTracks:
		return QStringLiteral("(a) engine, source, 3 audio tracks");
	}
	return QString();
}

QString describeMedia(const MediaInfo &media)
{
	// An unreadable file has no usable stream details, so only the error is shown. A readable one
	// gives text such as "h264 640x360 aac 2ch 20.00 s".
	if (!media.readable)
		return QStringLiteral("unreadable: %1").arg(media.error.trimmed());
	return QStringLiteral("%1 %2x%3 %4 %5ch %6 s")
		.arg(media.videoCodec)
		.arg(media.width)
		.arg(media.height)
		.arg(media.audioCodec.isEmpty() ? QStringLiteral("no-audio") : media.audioCodec)
		.arg(media.audioChannels)
		.arg(media.durationSeconds, 0, 'f', 2);
}

// The paths take turns, and each round starts one path later, so that a
// slow drift of the shared machine does not always fall on the same path.
CpuResult measureCpu(const BenchSetup &setup)
{
	CpuResult result;
	setup.recordLoad(QStringLiteral("before the CPU rounds"));
	// The media source's start-up (opening, first frames) stays out of every window.
	setup.progress(QStringLiteral("settling for %1 s").arg(setup.options.warmUpSeconds));
	sleepSeconds(setup.options.warmUpSeconds);
	for (int round = 0; round < setup.options.rounds; round++) {
		std::array<MeterWindow, cpuPathCount> windows;
		for (int step = 0; step < cpuPathCount; step++) {
			// Round 0 runs the paths from 0 upwards; round 1 starts at path 1 and ends with path
			// 0. The cast needs the enumerators to run from 0 to cpuPathCount - 1 without gaps.
			const auto path = CpuPath((round + step) % cpuPathCount);
			setup.progress(QStringLiteral("cpu round %1/%2: %3")
					       .arg(round + 1)
					       .arg(setup.options.rounds)
					       .arg(cpuPathName(path)));
			// Stored by path and not by step, so one index means the same path in every round
			// despite the rotation. A path that failed keeps its place with an invalid window.
			windows[size_t(path)] = runCpuPath(setup, path, round);
			setup.record(QStringLiteral("cpu round %1 %2: %3")
					     .arg(round + 1)
					     .arg(cpuPathName(path), windowText(windows[size_t(path)])));
		}
		result.rounds.push_back(windows);
	}
	return result;
}

// The engine and the minimal path take turns at each count, so that both
// meet the same load from the rest of the machine; each goes up until a
// count fails.
CapacityResult measureCapacity(const BenchSetup &setup)
{
	CapacityResult result;
	setup.recordLoad(QStringLiteral("before the capacity steps"));
	bool engineDone = false;
	bool minimalDone = false;
	// If the engine fails at 3 clips and the minimal path at 5, the result holds three engine
	// steps and five minimal ones, each list ending with the failed count. A list that reaches
	// maxClips may end with a clean step.
	for (int count = 1; count <= setup.options.maxClips && !(engineDone && minimalDone); count++) {
		if (!engineDone) {
			result.engine.push_back(
				stepWithRetry(setup, count, QStringLiteral("engine clips"), engineCapacityStep));
			engineDone = !result.engine.back().clean();
		}
		if (!minimalDone) {
			result.minimal.push_back(
				stepWithRetry(setup, count, QStringLiteral("minimal recordings"), minimalCapacityStep));
			minimalDone = !result.minimal.back().clean();
		}
	}
	return result;
}

// Half the clips record the source, half the scene, so that both teardown
// paths are part of the finalisation.
StopResult measureStop(const BenchSetup &setup)
{
	StopResult result;
	result.ran = true;
	setup.recordLoad(QStringLiteral("before the stop"));
	EngineClips clips(setup.controller, setup.folder, setup.options.audioMode);
	setup.progress(QStringLiteral("stop: starting %1 engine clips").arg(setup.options.stopClips));
	// A failed start ends the loop, and the clips running by then are still recorded and stopped,
	// so the report can cover fewer than were asked for.
	for (int i = 0; i < setup.options.stopClips && result.error.isEmpty(); i++) {
		// Even indexes take the source and odd ones the scene: eight clips make four of each.
		obs_source_t *source = i % 2 ? setup.scene : setup.source;
		if (clips.start(source, QStringLiteral("stop-%1").arg(i + 1), &result.error))
			result.clipsStarted++;
	}
	sleepSeconds(setup.options.stopRecordSeconds);
	setup.progress(QStringLiteral("stop: stopping %1 clips").arg(result.clipsStarted));
	// The window here comes from stopAll() itself, because the stop is what is being measured.
	result.report = clips.stopAll();
	setup.record(QStringLiteral("stop %1 clips: %2, %3 finalisation passes")
			     .arg(result.clipsStarted)
			     .arg(windowText(result.report.window))
			     .arg(result.report.passes));
	for (const BenchClipResult &clip : result.report.clips) {
		// One entry is added per clip, a default one where there is no file, so `media` and
		// `report.clips` share their indexes.
		result.media.push_back(clip.filePath.isEmpty() ? MediaInfo() : probeMedia(clip.filePath));
		setup.record(QStringLiteral("stop clip %1: %2, %3")
				     .arg(clip.filePath,
					  QString(clip.status).replace(QLatin1Char('\n'), QLatin1Char(' ')),
					  describeMedia(result.media.back())));
	}
	return result;
}

RssResult measureRss(const BenchSetup &setup)
{
	RssResult result;
	result.ran = true;
	setup.recordLoad(QStringLiteral("before the memory clip"));
	EngineClips clips(setup.controller, setup.folder, setup.options.audioMode);
	obs_source_t *source = setup.options.rssScene ? setup.scene : setup.source;
	// On this return `ran` is already true, so a failed start shows as a run with an error and no
	// samples.
	if (!clips.start(source, QStringLiteral("memory"), &result.error))
		return result;
	setup.progress(QStringLiteral("memory: warm-up %1 s").arg(setup.options.rssWarmUpSeconds));
	sleepSeconds(setup.options.rssWarmUpSeconds);

	// The window is put together by hand because memory is sampled inside it; the order of the
	// readings is that of measureWindow().
	const uint64_t skippedBefore = clips.skippedFrames();
	const MeterSample start = takeSample(SampleEnd::Start);
	double nextReport = 0;
	// Elapsed time is taken from the clock and not added up from the sleeps, so late wake-ups and
	// the time spent sampling do not build up.
	for (double elapsed = 0;; elapsed = steadySeconds() - start.wall) {
		result.samples.push_back({elapsed, residentMegabytes()});
		if (elapsed >= nextReport) {
			setup.progress(QStringLiteral("memory: %1 s of %2 s, RSS %3 MB")
					       .arg(elapsed, 0, 'f', 0)
					       .arg(setup.options.rssSeconds)
					       .arg(result.samples.back().megabytes, 0, 'f', 1));
			// The first report comes at once and later ones about a minute apart, however often
			// memory is sampled.
			nextReport += 60;
		}
		// Checked after the sample is stored, so the series includes one at or just past the full
		// length.
		if (elapsed >= setup.options.rssSeconds)
			break;
		// The last sleep is cut to what is left: at 595 s of 600 with 10 s between samples, it
		// sleeps 5 s.
		sleepSeconds(std::min(setup.options.rssSampleSeconds, setup.options.rssSeconds - elapsed));
	}
	result.window = windowBetween(start, takeSample(SampleEnd::Finish));
	result.window.skipped = clips.skippedFrames() - skippedBefore;

	const StopReport stop = clips.stopAll();
	// front() needs a list that is not empty; it relies on stopAll() reporting the one clip
	// started above.
	result.clip = stop.clips.front();
	result.media = result.clip.filePath.isEmpty() ? MediaInfo() : probeMedia(result.clip.filePath);
	setup.record(QStringLiteral("memory clip after warm-up: %1").arg(windowText(result.window)));
	recordFinished(setup, QStringLiteral("memory clip"), result.clip);
	return result;
}
