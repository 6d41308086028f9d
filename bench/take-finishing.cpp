// SPDX-License-Identifier: GPL-2.0-or-later
#include "take-finishing.hpp"

#include "pass-timing.hpp"
#include "controller-table.hpp"

#include "control/recording-controller.hpp"
#include "files/take-timeline.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <time.h>

namespace {

// Compares what finishing a take costs the calling thread with and without a timeline file. Each
// round builds a fresh host and controller, plays a take with fake clips on a simulated clock,
// then stops it and times the one controller pass that must finish it. With a timeline, the round
// goes on to wait in real time for the file to appear. The samples of all rounds are gathered per
// variant and turned into the text report.
struct RoundTimes {
	// The times are in microseconds; describe() divides by 1000 for its milliseconds.
	double finishingPassWall = 0;
	double finishingPassCpu = 0;
	// From the end of that pass until the timeline's files are in place.
	double writerWall = 0;
	int clips = 0;
};

// Every target's clip restarts on a new size `restarts - 1` times, then the
// run stops: `targets` × `restarts` clips in the take.
bool recordTake(TableHost &host, RecordingController &controller, const TakeFinishingOptions &options)
{
	QStringList uuids;
	for (int index = 0; index < options.targets; index++) {
		const QString uuid = QStringLiteral("u-bench-%1").arg(index);
		host.offered.push_back({uuid, QStringLiteral("Scene %1").arg(index), QStringLiteral("Scene"), true});
		uuids.append(uuid);
	}
	controller.addTargets(uuids);
	host.programScene = QStringLiteral("Scene 0");
	controller.start(StartMode::IsoOnly);
	// Starts at 1 because the controller's start already gives each target its first clip: 3
	// restarts mean two turns of this loop.
	for (int restart = 1; restart < options.restarts; restart++) {
		// Only the host's clock moves, so two seconds of recording take no real time.
		host.clock += 2000 * ms;
		for (auto &[uuid, target] : controller.targets()) {
			auto &clip = static_cast<FakeClip &>(*target.life.clip());
			clip.frameSpan.lastFrameAt = host.clock;
			clip.sizeChanged = true;
			// The width grows with each turn, 1296 and then 1312, so each one differs from the
			// size before it.
			host.sizes.insert(uuid, FrameSize{1280 + 16 * restart, 720});
		}
		// The clips stop on the new size; two samples 350 ms apart
		// agree, and the next clips start.
		controller.pass();
		// Each step of 400 ms exceeds the 350 ms that two size samples must lie apart.
		for (int pass = 0; pass < 2; pass++) {
			host.clock += 400 * ms;
			controller.pass();
		}
	}
	// Each target must have a running clip and the full clip count; otherwise the round would time
	// a smaller take than the report claims.
	for (auto &[uuid, target] : controller.targets()) {
		if (!target.life.clip() || target.clipCount != options.restarts)
			return false;
		static_cast<FakeClip &>(*target.life.clip()).frameSpan.lastFrameAt = host.clock;
	}
	return true;
}

bool finishOneTake(const TakeFinishingOptions &options, bool timeline, const QString &folder, RoundTimes *times,
		   QString *error)
{
	// Deletes everything in the folder, so the caller must pass one it can lose. A timeline left
	// from an earlier round would otherwise end the wait below at once.
	QDir(folder).removeRecursively();
	QDir().mkpath(folder);
	TableHost host;
	// Only the targets that recordTake() adds should be on offer.
	host.offered.clear();
	// The controller keeps a pointer to the host, so the host is declared first and destroyed
	// last.
	RecordingController controller{&host};
	controller.setLoaded(true);
	PluginSettings settings = controller.settings();
	settings.folder = folder;
	settings.timeline = timeline;
	controller.applySettings(settings, SettingsChange::fromEditor());
	if (!recordTake(host, controller, options)) {
		*error = QStringLiteral("the played clips did not restart as asked");
		return false;
	}
	controller.stop();
	// The stop request itself stays outside the measurement; only the pass that follows is timed.
	QElapsedTimer wall;
	const double cpuBefore = threadCpuMicros();
	wall.start();
	controller.pass();
	times->finishingPassWall = double(wall.nsecsElapsed()) / 1e3;
	times->finishingPassCpu = threadCpuMicros() - cpuBefore;
	// If the run needed another pass, the time just taken would cover only part of the finishing.
	if (!controller.run().isIdle()) {
		*error = QStringLiteral("the take did not finish in one pass");
		return false;
	}
	wall.restart();
	// The file is found by name, so this has to match the name the controller gives the first take
	// of the run.
	const QString edl = QDir(folder).filePath(takeName(1, controller.runStartedAt()) + QStringLiteral(".edl"));
	// Checking every 200 microseconds keeps the overshoot small next to the milliseconds reported.
	// Without a timeline the loop is skipped.
	while (timeline && !QFileInfo::exists(edl) && wall.elapsed() < 60000)
		QThread::usleep(200);
	times->writerWall = timeline ? double(wall.nsecsElapsed()) / 1e3 : 0;
	// Looks again rather than trusting the elapsed time, so a file that arrives just at the limit
	// still counts.
	if (timeline && !QFileInfo::exists(edl)) {
		*error = QStringLiteral("no timeline within a minute");
		return false;
	}
	// The writer reports back on this thread; let it, before the controller goes.
	QCoreApplication::processEvents();
	for (const auto &[uuid, target] : controller.targets())
		times->clips += target.clipCount;
	return true;
}

QString describe(const QString &what, const std::vector<double> &micros)
{
	const Distribution figures = distributionOf(micros);
	return QStringLiteral("  %1: median %2 ms, p90 %3 ms, max %4 ms (%5 rounds)")
		.arg(what)
		.arg(figures.median / 1000, 0, 'f', 3)
		.arg(figures.p90 / 1000, 0, 'f', 3)
		.arg(figures.max / 1000, 0, 'f', 3)
		.arg(figures.count);
}

} // namespace

QString measureTakeFinishing(const TakeFinishingOptions &options, const QString &folder, QString *error)
{
	std::vector<double> passWithout, cpuWithout, passWith, cpuWith, writer;
	int clips = 0;
	// Alternating, so that both sides meet the same machine.
	for (int round = 0; round < options.rounds; round++) {
		for (const bool timeline : {false, true}) {
			RoundTimes times;
			// One failed round abandons the whole measurement: the result is an empty string and
			// the reason is in the error.
			if (!finishOneTake(options, timeline, folder, &times, error))
				return QString();
			(timeline ? passWith : passWithout).push_back(times.finishingPassWall);
			(timeline ? cpuWith : cpuWithout).push_back(times.finishingPassCpu);
			if (timeline)
				writer.push_back(times.writerWall);
			// Overwritten each time, which is enough because each successful round records the
			// same number of clips.
			clips = times.clips;
		}
	}
	// The summary uses medians, so a single slow round hardly moves it. With no rounds they are
	// NaN, which fails the comparisons below and prints as 0.
	const double uiWith = distributionOf(passWith).median;
	const double uiWithout = distributionOf(passWithout).median;
	const double written = distributionOf(writer).median;
	QStringList lines;
	lines << QStringLiteral("Finishing a take of %1 clips (%2 targets x %3 clips), played clips:")
			 .arg(clips)
			 .arg(options.targets)
			 .arg(options.restarts);
	lines << describe(QStringLiteral("finishing pass on the UI thread, no timeline (wall)"), passWithout);
	lines << describe(QStringLiteral("finishing pass on the UI thread, no timeline (CPU)"), cpuWithout);
	lines << describe(QStringLiteral("finishing pass on the UI thread, with timeline (wall)"), passWith);
	lines << describe(QStringLiteral("finishing pass on the UI thread, with timeline (CPU)"), cpuWith);
	lines << describe(QStringLiteral("timeline written on its own thread, after the pass (wall)"), writer);
	// With medians of 600 microseconds with a timeline, 500 without and 2400 for the writer, this
	// prints 1.20 and 20.0 %.
	lines << QStringLiteral("  UI thread with / without timeline: %1; UI thread's share of finishing with "
				"the timeline: %2 %")
			 .arg(uiWithout > 0 ? uiWith / uiWithout : 0, 0, 'f', 2)
			 .arg(uiWith + written > 0 ? 100 * uiWith / (uiWith + written) : 0, 0, 'f', 1);
	return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
