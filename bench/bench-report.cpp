// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench-report.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Turns the finished measurements into the text table that the benchmark prints. formatReport
// appends the CPU, capacity, memory and stop sections in that order, then the raw lines. Each
// section writes its heading first and returns early with "not run" when its result holds nothing.
// A figure that could not be measured travels as NaN through medians and ratios and becomes a word
// only when it is printed. The sections share no state except that the stop section reuses the
// idle CPU rate of the CPU rounds.
constexpr double sourceTarget = 1.05;
// Upper limits for the engine's CPU cost relative to the minimal path, with the limit itself still
// counting as met. A scene clip is allowed 10 percent extra, a source clip 5.
constexpr double sceneTarget = 1.10;

QString number(double value, int decimals = 3)
{
	// NaN is the marker for a figure that has no value, so it must be caught here or the table
	// would show "nan".
	return std::isnan(value) ? QStringLiteral("failed") : QString::number(value, 'f', decimals);
}

QString padded(const QString &text, int width)
{
	// leftJustified pads but does not cut, so a text longer than the width pushes the later
	// columns to the right.
	return text.leftJustified(width, QLatin1Char(' '));
}

QString cell(const QString &text, int width)
{
	return text.rightJustified(width, QLatin1Char(' '));
}

// The NaN defaults keep a path without figures apart from one that measured zero: number() prints
// "failed" and ratioLine gives no verdict.
struct PathFigures {
	double gross = std::nan("");
	double net = std::nan("");
	double muxer = std::nan("");
	uint64_t lagged = 0;
	uint64_t skipped = 0;
};

// Medians over the rounds; net is taken per round against that round's idle
// window, before the median.
PathFigures figuresFor(const CpuResult &cpu, CpuPath path)
{
	// The three lists can differ in length: net gets an entry only when the idle window of the
	// same round is valid too, while gross and muxer need just the path's own window.
	std::vector<double> gross;
	std::vector<double> net;
	std::vector<double> muxer;
	PathFigures figures;
	for (const auto &round : cpu.rounds) {
		const MeterWindow &window = round[size_t(path)];
		const MeterWindow &idle = round[size_t(CpuPath::Idle)];
		// A failed window is left out altogether, so it neither pulls the median down nor adds to
		// the frame counts.
		if (!window.valid)
			continue;
		gross.push_back(window.cpuRate());
		muxer.push_back(window.childRate());
		// Subtracting within the round cancels load that changes between rounds. With 0.50 over an
		// idle of 0.10, then 0.80 over an idle of 0.40, both rounds give a net of 0.40 although
		// the gross figures differ widely.
		if (idle.valid)
			net.push_back(window.cpuRate() - idle.cpuRate());
		// Frame counts are summed over the rounds, not reduced to a median, so a single bad round
		// stays visible.
		figures.lagged += window.lagged;
		figures.skipped += window.skipped;
	}
	figures.gross = median(gross);
	figures.net = median(net);
	figures.muxer = median(muxer);
	return figures;
}

QString ratioLine(const QString &name, const PathFigures &engine, const PathFigures &base, double target)
{
	const double gross = engine.gross / base.gross;
	const double net = engine.net / base.net;
	QString line = QStringLiteral("  %1 gross %2   net %3")
			       .arg(padded(name, 30), cell(number(gross), 6), cell(number(net), 6));
	if (target > 0) {
		// NaN has to be tested first: it compares false with the target and would otherwise be
		// reported as "MISSED".
		auto verdict = [target](double ratio) {
			return std::isnan(ratio) ? QStringLiteral("n/a")
			       : ratio <= target ? QStringLiteral("met")
						 : QStringLiteral("MISSED");
		};
		line += QStringLiteral("   target <= %1: gross %2, net %3")
				.arg(number(target, 2), verdict(gross), verdict(net));
	}
	return line + QLatin1Char('\n');
}

QString cpuSection(const BenchOptions &options, const CpuResult &cpu)
{
	QString text = QStringLiteral("1. CPU seconds per recorded second (process user+sys; median of %1 round(s) of "
				      "%2 s after %3 s warm-up)\n")
			       .arg(cpu.rounds.size())
			       .arg(options.windowSeconds)
			       .arg(options.warmUpSeconds);
	if (cpu.rounds.empty())
		return text + QStringLiteral("  not run\n");
	text += QStringLiteral("  %1 %2 %3 %4 %5 %6\n")
			.arg(padded(QStringLiteral("path"), 40), cell(QStringLiteral("gross"), 7),
			     cell(QStringLiteral("net"), 7), cell(QStringLiteral("muxer"), 7),
			     cell(QStringLiteral("lagged"), 7), cell(QStringLiteral("skipped"), 8));
	text += QStringLiteral(
		"  gross: CPU s per wall s of this process; net: gross minus the same round's idle; "
		"muxer: OBS's muxer helper processes, not in gross; lagged, skipped: frames, all rounds\n");
	// Indexed by the value of CpuPath, so the enum must stay contiguous from 0 and cpuPathCount
	// must match it when a path is added.
	std::array<PathFigures, cpuPathCount> figures;
	for (int i = 0; i < cpuPathCount; i++) {
		figures[size_t(i)] = figuresFor(cpu, CpuPath(i));
		const PathFigures &f = figures[size_t(i)];
		// Idle minus itself is always zero, so the net column shows a dash for that row.
		const bool idle = CpuPath(i) == CpuPath::Idle;
		text += QStringLiteral("  %1 %2 %3 %4 %5 %6\n")
				.arg(padded(cpuPathName(CpuPath(i)), 40), cell(number(f.gross), 7),
				     cell(idle ? QStringLiteral("-") : number(f.net), 7), cell(number(f.muxer), 7),
				     cell(QString::number(f.lagged), 7), cell(QString::number(f.skipped), 8));
	}
	const PathFigures &source = figures[size_t(CpuPath::EngineSource)];
	const PathFigures &scene = figures[size_t(CpuPath::EngineScene)];
	const PathFigures &minimal = figures[size_t(CpuPath::Minimal)];
	const PathFigures &minimalScene = figures[size_t(CpuPath::MinimalScene)];
	const PathFigures &obsMain = figures[size_t(CpuPath::ObsMain)];
	text += ratioLine(QStringLiteral("(a) source / (b)"), source, minimal, sourceTarget);
	text += ratioLine(QStringLiteral("(a) scene / (b)"), scene, minimal, sceneTarget);
	text += ratioLine(QStringLiteral("(a) source / (c)"), source, obsMain, 0);
	text += ratioLine(QStringLiteral("(a) scene / (c)"), scene, obsMain, 0);
	text += ratioLine(QStringLiteral("(a) scene / (b) scene"), scene, minimalScene, 0);
	// "Match OBS recording" with the profile's x264 costs what the x264
	// choice costs.
	text += ratioLine(QStringLiteral("(a) match OBS x264 / (a) source"), figures[size_t(CpuPath::EngineMatchObs)],
			  source, 0);
	// What each audio track beyond the first adds, side by side with the
	// one-track clip of the same rounds.
	const PathFigures &threeTracks = figures[size_t(CpuPath::EngineThreeTracks)];
	text += ratioLine(QStringLiteral("(a) 3 audio tracks / (a) source"), threeTracks, source, 0);
	// The net difference is split over the two extra tracks. With 0.240 for three tracks and 0.200
	// for one, each track adds 0.0200 CPU seconds, 0.100 of the one-track clip.
	text += QStringLiteral("  each extra audio track: %1 CPU s per recorded s net (%2 of the one-track clip)\n")
			.arg(number((threeTracks.net - source.net) / benchExtraTracks, 4))
			.arg(number((threeTracks.net - source.net) / benchExtraTracks / source.net, 3));
	return text;
}

// Stops at the first count that is not clean, so a later clean one does not raise the result: 1, 2
// and 3 clean, 4 not, 5 clean gives 3. No steps, or a first step that is not clean, gives 0.
int largestClean(const std::vector<CapacityStep> &steps)
{
	int largest = 0;
	for (const CapacityStep &step : steps) {
		if (!step.clean())
			break;
		largest = step.clips;
	}
	return largest;
}

QString stepText(const std::vector<CapacityStep> &steps, size_t index)
{
	// The two lists may end at different counts; the shorter one fills its remaining rows with a
	// dash.
	if (index >= steps.size())
		return QStringLiteral("-");
	const CapacityStep &step = steps[index];
	// Checked before the figures, because the zeros of an invalid window would look like a perfect
	// run.
	if (!step.error.isEmpty() || !step.window.valid)
		return QStringLiteral("failed to start");
	return QStringLiteral("%1 / %2 %3%4")
		.arg(step.window.lagged)
		.arg(step.window.skipped)
		.arg(step.clean() ? QStringLiteral("clean") : QStringLiteral("NOT clean"))
		.arg(step.attempts > 1 ? QStringLiteral(" (2nd window)") : QString());
}

QString capacitySection(const BenchOptions &options, const CapacityResult &capacity)
{
	QString text = QStringLiteral("\n2. Simultaneous 640x360 source clips without lagged or skipped frames "
				      "(%1 s window after %2 s warm-up, up to %3; a count that is not clean runs a "
				      "second window and fails when that is not clean either)\n")
			       .arg(options.capacityWindowSeconds)
			       .arg(options.capacityWarmUpSeconds)
			       .arg(options.maxClips);
	if (capacity.engine.empty() && capacity.minimal.empty())
		return text + QStringLiteral("  not run\n");
	text += QStringLiteral("  clips  %1 %2\n")
			.arg(padded(QStringLiteral("(a) engine lagged / skipped"), 32),
			     QStringLiteral("(b) minimal lagged / skipped"));
	const size_t rows = std::max(capacity.engine.size(), capacity.minimal.size());
	// The row label is the index plus one, not step.clips, so both lists must hold one step per
	// count, starting at one clip.
	for (size_t i = 0; i < rows; i++)
		text += QStringLiteral("  %1  %2 %3\n")
				.arg(cell(QString::number(i + 1), 5), padded(stepText(capacity.engine, i), 32),
				     stepText(capacity.minimal, i));
	text += QStringLiteral("  largest clean count: (a) %1, (b) %2\n")
			.arg(largestClean(capacity.engine))
			.arg(largestClean(capacity.minimal));
	return text;
}

// Least-squares slope in MB per minute, so that one late allocation does not
// read as steady growth.
double slopePerMinute(const std::vector<RssSample> &samples)
{
	// One point has no slope; the NaN shows up as "failed" in the trend figure.
	if (samples.size() < 2)
		return std::nan("");
	double meanT = 0;
	double meanM = 0;
	for (const RssSample &sample : samples) {
		meanT += sample.seconds;
		meanM += sample.megabytes;
	}
	meanT /= double(samples.size());
	meanM /= double(samples.size());
	double covariance = 0;
	double variance = 0;
	for (const RssSample &sample : samples) {
		covariance += (sample.seconds - meanT) * (sample.megabytes - meanM);
		variance += (sample.seconds - meanT) * (sample.seconds - meanT);
	}
	// Sample times are in seconds, hence the factor 60. For 100, 102 and 104 MB at 0, 60 and 120 s
	// the covariance sum is 240 and the variance sum 7200, which gives 2 MB per minute. The
	// variance is zero when the samples share one time, and the check avoids that division.
	return variance > 0 ? covariance / variance * 60 : std::nan("");
}

QString rssSection(const BenchOptions &options, const RssResult &rss)
{
	QString text = QStringLiteral("\n3. Resident set size over one %1 s engine %2 clip after %3 s warm-up\n")
			       .arg(options.rssSeconds)
			       .arg(options.rssScene ? QStringLiteral("scene") : QStringLiteral("source"))
			       .arg(options.rssWarmUpSeconds);
	if (!rss.ran)
		return text + QStringLiteral("  not run\n");
	// The empty check also protects front() and back() below, which need at least one sample.
	if (!rss.error.isEmpty() || rss.samples.empty())
		return text + QStringLiteral("  failed: %1\n").arg(rss.error);
	double peak = 0;
	for (const RssSample &sample : rss.samples)
		peak = std::max(peak, sample.megabytes);
	const double first = rss.samples.front().megabytes;
	const double last = rss.samples.back().megabytes;
	text += QStringLiteral("  growth %1 MB (start %2 MB, end %3 MB, peak %4 MB, trend %5 MB/min)\n")
			.arg(number(last - first, 1), number(first, 1), number(last, 1), number(peak, 1),
			     number(slopePerMinute(rss.samples), 3));
	// The status text may span several lines; its line breaks become slashes to keep the clip on
	// one row.
	text += QStringLiteral("  clip: %1, %2 s written, %3 lagged / %4 skipped frames, %5 CPU s per second\n")
			.arg(QString(rss.clip.status).replace(QLatin1Char('\n'), QStringLiteral(" / ")))
			.arg(rss.clip.recordedSeconds)
			.arg(rss.window.lagged)
			.arg(rss.window.skipped)
			.arg(number(rss.window.cpuRate()));
	return text;
}

// "0.361-0.676", or "?" when a moment was not seen.
QString rangeText(const std::vector<double> &seconds)
{
	// A negative value marks a moment that was not seen, and a single one hides the whole range:
	// -1 and 0.4 give "?". The empty test comes first because min_element would return an end
	// iterator that must not be dereferenced.
	if (seconds.empty() || *std::min_element(seconds.cbegin(), seconds.cend()) < 0)
		return QStringLiteral("?");
	return QStringLiteral("%1-%2").arg(number(*std::min_element(seconds.cbegin(), seconds.cend())),
					   number(*std::max_element(seconds.cbegin(), seconds.cend())));
}

// Takes the whole result set, not just its own part, because the idle rate comes from the CPU
// measurement.
QString stopSection(const BenchOptions &options, const BenchResults &results)
{
	const StopResult &stop = results.stop;
	QString text = QStringLiteral("\n4. Stopping %1 running engine clips (half source, half scene, after %2 s) "
				      "until the finalisation has nothing pending\n")
			       .arg(options.stopClips)
			       .arg(options.stopRecordSeconds);
	if (!stop.ran)
		return text + QStringLiteral("  not run\n");
	// Does not return here: the clips that are in the report are still counted and printed below
	// the error.
	if (!stop.error.isEmpty())
		text += QStringLiteral("  start failed: %1\n").arg(stop.error);
	const double idle = figuresFor(results.cpu, CpuPath::Idle).gross;
	const MeterWindow &window = stop.report.window;
	int saved = 0;
	int playable = 0;
	// The same index reads both lists, so stop.media must hold an entry for each reported clip, in
	// the same order.
	for (size_t i = 0; i < stop.report.clips.size(); i++) {
		saved += stop.report.clips[i].status.startsWith(QStringLiteral("Saved")) ? 1 : 0;
		const MediaInfo &media = stop.media[i];
		playable += media.readable && media.videoCodec == QStringLiteral("h264") &&
					    media.audioCodec == QStringLiteral("aac") && media.durationSeconds > 0
				    ? 1
				    : 0;
	}
	// The idle rate is CPU seconds per wall second, so it is scaled by the window's length: 3.0
	// CPU s over 2.0 s of wall time at an idle rate of 0.5 leaves 2.0 s. Without a measured idle
	// rate the remark is dropped and the rest of the line stays.
	const QString aboveIdle =
		std::isnan(idle)
			? QString()
			: QStringLiteral(" (%1 s above the idle rate)").arg(number(window.cpu - idle * window.wall));
	text += QStringLiteral("  wall %1 s, CPU %2 s%3, muxer CPU %4 s, %5 passes\n")
			.arg(number(window.wall), number(window.cpu), aboveIdle, number(window.childCpu))
			.arg(stop.report.passes);
	text += QStringLiteral("  finalisation work inside the passes: %1 s (the rest of the wall time is OBS's "
			       "outputs finishing their files)\n")
			.arg(number(stop.report.finalisationSeconds));
	// One arg() call fills both places of %2, so saved and playable are set against the clips
	// started, not against the clips reported.
	text += QStringLiteral("  files: %1/%2 saved, %3/%2 playable (ffprobe: h264 video, aac audio, duration > 0)\n")
			.arg(saved)
			.arg(stop.clipsStarted)
			.arg(playable);
	text += QStringLiteral("  OBS's outputs reported their stop %1 s after it was asked; each file was saved %2 s "
			       "after its output's stop\n")
			.arg(rangeText(stop.report.outputStopSeconds), rangeText(stop.report.afterOutputStopSeconds));
	return text;
}

} // namespace

QString formatReport(const BenchOptions &options, const BenchResults &results, const QStringList &raw)
{
	// Only the run kind and the audio mode come from the options. The media and encoder settings
	// are fixed text and must be edited by hand when the recordings change.
	QString text = QStringLiteral("Tandrel recording benchmark (%1): media source 640x360 30 fps with a 440 Hz "
				      "tone; x264 CRF 19 veryfast zerolatency keyint 2 s, AAC 192 kbps, MKV through "
				      "ffmpeg_muxer; engine audio mode %2\n\n")
			       .arg(options.quick ? QStringLiteral("quick run") : QStringLiteral("full run"),
				    audioModeName(options.audioMode));
	text += cpuSection(options, results.cpu);
	text += capacitySection(options, results.capacity);
	text += rssSection(options, results.rss);
	text += stopSection(options, results);
	text += QStringLiteral("\nRaw numbers\n");
	for (const QString &line : raw)
		text += QStringLiteral("  %1\n").arg(line);
	return text;
}
