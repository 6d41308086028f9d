// SPDX-License-Identifier: GPL-2.0-or-later
#include "controller-figures.hpp"

#include "bench-meters.hpp"
#include "control/target-state.hpp"
#include "engine/clip-recording.hpp"
#include "controller-test-access.hpp"
#include "ui/dock.hpp"

#include <obs.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <cstdio>

namespace {

// The dock's own timer period, kept while clips start and finish.
constexpr double dockPeriodSeconds = 0.3;
constexpr double startTimeoutSeconds = 30;
constexpr double finishTimeoutSeconds = 30;
// Finishing is polled three times as often as the 0.3 s used while clips start.
constexpr double finishPollSeconds = 0.1;

// Splits a pass in two so that the clip work and the publishing are timed apart. Both callbacks
// hold the controller by reference, so it has to outlive every call to them.
PassSteps controllerSteps(RecordingController &controller)
{
	return {QStringLiteral("the pass's clip work, without publishing the dashboard"),
		[&controller]() { return controller.passClips(); },
		QStringLiteral("publishing the dashboard after it (not in the figure)"),
		[&controller]() { controller.publishDashboard(); }};
}

// The dashboard holds these and no others, as "+ Add" and the cards' remove
// buttons leave it.
void selectOnly(RecordingController &controller, const QStringList &uuids)
{
	// A copy of the selection, so that the list handed to removeTargets does not depend on the set
	// being emptied.
	const QSet<QString> selected = controller.selectedUuids();
	controller.removeTargets(QStringList(selected.cbegin(), selected.cend()));
	controller.addTargets(uuids);
}

// Runs the controller's whole pass every `period` seconds until `done` or
// the time is up; true when `done` was reached.
bool passUntil(RecordingController &controller, double seconds, double period, const std::function<bool()> &done)
{
	const double deadline = steadySeconds() + seconds;
	for (;;) {
		// The pass comes before both checks: at least one runs even with `seconds` at 0, and a
		// `done` reached by the last pass wins over the deadline.
		controller.pass();
		if (done())
			return true;
		// Tested between passes only, so the wait can overrun by one sleep and one pass; with a
		// period of 0.3 s, 30 s may become a little over 30.3 s.
		if (steadySeconds() >= deadline)
			return false;
		sleepSeconds(period);
	}
}

// Targets in any state other than these two are left out of both counts, so the sum can be below
// the number of targets.
struct StateCounts {
	int recording = 0;
	int attention = 0;
	QStringList problems;
};

StateCounts countStates(const RecordingController &controller)
{
	StateCounts counts;
	// Read once, so that all targets are judged against the same instant.
	const int64_t now = monotonicNow();
	for (const auto &[uuid, target] : controller.targets()) {
		const TargetState state =
			deriveTargetState(&target, controller.selectedUuids().contains(uuid),
					  controller.run().isRecording(), controller.run().isPaused(), now)
				.state;
		if (state == TargetState::Recording) {
			counts.recording++;
		} else if (state == TargetState::NeedsAttention) {
			counts.attention++;
			counts.problems.append(target.name + QStringLiteral(": ") + target.detail);
		}
	}
	return counts;
}

// Sums over the targets that hold a clip; one without adds 0. measureRecording uses the difference
// of two readings: 7 before and 12 after means 5 skipped meanwhile.
uint64_t skippedFrames(const RecordingController &controller)
{
	uint64_t total = 0;
	for (const auto &[uuid, target] : controller.targets())
		total += target.life.clip() ? target.life.clip()->canvasSkippedFrames() : 0;
	return total;
}

// x264 into MKV, the audio mode as the settings dialog starts.
QString configureRun(RecordingController &controller, Dock &dock, const QString &folder)
{
	const SettingsControls &controls = dock.settingsControls();
	controls.folder->setText(QDir::toNativeSeparators(folder));
	// The enum value doubles as the combo box index, so the box's entries have to stand in the
	// order of FileType.
	controls.fileType->setCurrentIndex(int(FileType::Mkv));
	// Copied after the folder and file type are set, so whatever those controls have already
	// written to the settings survives when the copy is applied.
	PluginSettings x264 = controller.settings();
	x264.encoder = EncoderChoice::SoftwareX264;
	controller.applySettings(x264, SettingsChange::fromEditor());
	dock.refreshEncoderChoices();
	// Read back from the controls after the refresh, so the report names what the dock shows and
	// not what was asked for.
	return QStringLiteral("%1, %2, audio %3")
		.arg(controls.encoder->currentText(), controls.fileType->currentText(), controls.audio->currentText());
}

bool startAndWaitForVideo(const ControllerSetup &setup, QString *error)
{
	RecordingController &controller = setup.controller;
	const int clips = setup.options.clips;
	controller.start(StartMode::IsoOnly);
	StateCounts counts;
	// Despite its name also true when a target needs attention, which ends the wait early instead
	// of letting a failed clip use up the whole timeout.
	const bool allRecording = passUntil(controller, startTimeoutSeconds, dockPeriodSeconds, [&]() {
		// Captured by reference, so the counts of the last pass are still there for the error
		// text.
		counts = countStates(controller);
		return counts.recording == clips || counts.attention != 0;
	});
	// Both conditions are needed: with 19 of 20 clips recording and one needing attention the wait
	// returns true, yet the start has failed.
	if (allRecording && counts.attention == 0)
		return true;
	*error = QStringLiteral("%1 of %2 clips recording after %3 s%4")
			 .arg(counts.recording)
			 .arg(clips)
			 .arg(startTimeoutSeconds)
			 .arg(counts.problems.isEmpty()
				      ? QString()
				      : QStringLiteral("; ") + counts.problems.join(QStringLiteral("; ")));
	return false;
}

// Stops the run and lets the dock finalise every clip, as its timer would.
void finishRun(const ControllerSetup &setup, Figure *figure)
{
	RecordingController &controller = setup.controller;
	controller.stop();
	// Passes have to go on after stop(), since the run's finishing state is looked at after each
	// of them; the result text is read once it is over.
	const bool finished = passUntil(controller, finishTimeoutSeconds, finishPollSeconds,
					[&controller]() { return !controller.run().isFinishing(); });
	const QString result = finished ? controller.resultText()
					: QStringLiteral("still finishing after %1 s").arg(finishTimeoutSeconds);
	setup.record(QStringLiteral("figure 2 run ended: %1").arg(result));
	figure->notes.append(QStringLiteral("run result: %1").arg(result));
}

} // namespace

ColourSources::~ColourSources()
{
	for (obs_source_t *source : sources) {
		// Removal asks other holders in OBS to let go of the source; it comes first because the
		// release gives up our reference, after which the pointer may be dangling.
		obs_source_remove(source);
		obs_source_release(source);
	}
}

bool ColourSources::create(int count, int width, int height, QString *error)
{
	for (int i = 1; i <= count; i++) {
		obs_data_t *settings = obs_data_create();
		obs_data_set_int(settings, "width", width);
		obs_data_set_int(settings, "height", height);
		// The odd multiplier, cut to 24 bits, gives each source its own colour under a full alpha
		// byte: source 1 gets 0xff9e3779, source 2 gets 0xff3c6ef2.
		obs_data_set_int(settings, "color", 0xff000000 | (uint32_t(i) * 0x9e3779u & 0xffffff));
		// Padded to three digits: source 7 is "Colour 007".
		const QByteArray name = QStringLiteral("Colour %1").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
		obs_source_t *source = obs_source_create("color_source_v3", name.constData(), settings, nullptr);
		// Released before the check below, so the settings do not leak when creation fails.
		obs_data_release(settings);
		if (!source) {
			*error = QStringLiteral("could not create colour source %1").arg(i);
			// Sources created so far stay in the list, and the destructor removes them.
			return false;
		}
		sources.push_back(source);
	}
	return true;
}

// Returns the first `count` in creation order, or all of them when there are fewer; a figure
// asking for 50 cards out of 20 sources gets 20.
QStringList ColourSources::uuids(int count) const
{
	QStringList result;
	for (size_t i = 0; i < sources.size() && result.size() < count; i++)
		result.append(QString::fromUtf8(obs_source_get_uuid(sources[i])));
	return result;
}

void ControllerSetup::progress(const QString &text) const
{
	// `startedAt` has to come from steadySeconds() too, or the elapsed time means nothing.
	fprintf(stderr, "[%7.1f s] %s\n", steadySeconds() - startedAt, text.toUtf8().constData());
	fflush(stderr);
}

void ControllerSetup::record(const QString &line) const
{
	// The method is const, but the list belongs to the caller and grows; `raw` must not be null.
	raw->append(line);
	progress(line);
}

bool checkTracer(const ControllerSetup &setup)
{
	const QString path = setup.folder + QStringLiteral("/tracer-check.txt");
	QFile probe(path);
	if (!probe.open(QIODevice::WriteOnly) || probe.write("tracer check\n") < 0) {
		setup.record(QStringLiteral("tracer check: cannot write %1").arg(path));
		return false;
	}
	// The probe is written and closed before tracing begins, so its own calls cannot pass for the
	// ones being checked.
	probe.close();

	ThreadSyscalls syscalls;
	QString error;
	if (!syscalls.begin(&error)) {
		setup.record(QStringLiteral("tracer check: %1").arg(error));
		return false;
	}
	syscalls.countInto(stepTally);
	const bool exists = QFileInfo::exists(path);
	QFile file(path);
	const bool read = file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty();
	// Closed explicitly while stepTally is still selected; left to the destructor, the close would
	// fall outside the tally.
	file.close();
	syscalls.countInto(0);
	const SyscallReport report = syscalls.end();
	const SyscallTally tally = report.tally(stepTally);
	// At least four, not exactly four, because Qt may make further file-system calls of its own.
	// Three would fail the check even though the file was read correctly.
	const bool seen = report.traced && exists && read && tally.fileSystem >= 4;
	setup.record(QStringLiteral("tracer check (a stat, an open, a read and a close): %1; %2 of %3 calls seen as "
				    "file-system calls: %4")
			     .arg(seen ? QStringLiteral("passed") : QStringLiteral("FAILED ") + report.error)
			     .arg(tally.fileSystem)
			     .arg(tally.total)
			     .arg(tally.calls.join(QStringLiteral("; "))));
	return seen;
}

Figure measureSelectedIdle(const ControllerSetup &setup)
{
	RecordingController &controller = setup.controller;
	Dock &dock = setup.dock;
	// The number actually created, so uuids() returns every source.
	const int count = int(setup.sources.size());
	Figure figure;
	figure.title = QStringLiteral("%1 selected targets, no run").arg(count);
	figure.steps = controllerSteps(controller);
	selectOnly(controller, setup.sources.uuids(count));
	// The first pass after a change rebuilds the item list; the figure is the steady state.
	controller.pass();
	setup.record(QStringLiteral("figure 1: %1 available items, %2 selected, %3 dashboard entries, %4 target "
				    "records, dock visible %5; load averages %6")
			     .arg(controller.availableItems().size())
			     .arg(controller.selectedUuids().size())
			     .arg(dock.shownItems().size())
			     .arg(controller.targets().size())
			     .arg(dock.isVisible() ? QStringLiteral("yes") : QStringLiteral("no"), loadAverages()));
	setup.progress(QStringLiteral("figure 1: %1 timed and %2 traced passes")
			       .arg(setup.options.passes)
			       .arg(setup.options.tracedPasses));
	measurePasses(setup.options, &figure);
	return figure;
}

Figure measureRecording(const ControllerSetup &setup)
{
	RecordingController &controller = setup.controller;
	const int clips = setup.options.clips;
	Figure figure;
	figure.title = QStringLiteral("%1 targets recording").arg(clips);
	figure.steps = controllerSteps(controller);
	selectOnly(controller, setup.sources.uuids(clips));
	const QString recordingSettings = configureRun(controller, setup.dock, setup.folder);
	setup.progress(QStringLiteral("figure 2: starting %1 clips (%2)").arg(clips).arg(recordingSettings));
	if (!startAndWaitForVideo(setup, &figure.error)) {
		setup.record(QStringLiteral("figure 2: %1").arg(figure.error));
		// Clips that did start still have to be stopped and finalised. The figure goes back with
		// its error and no times, which the report prints as a failure without rows.
		finishRun(setup, &figure);
		return figure;
	}
	// The condition is never met, so this always runs for the whole warm-up, with passes
	// continuing at the dock's period.
	passUntil(controller, setup.options.warmUpSeconds, dockPeriodSeconds, []() { return false; });

	// Both baselines are taken after the warm-up, so frames lost while the clips were starting are
	// not charged to the measured passes.
	const uint64_t skippedBefore = skippedFrames(controller);
	const uint32_t laggedBefore = obs_get_lagged_frames();
	setup.record(QStringLiteral("figure 2: %1 clips recording (%2), %3 available items; load averages %4")
			     .arg(countStates(controller).recording)
			     .arg(recordingSettings)
			     .arg(controller.availableItems().size())
			     .arg(loadAverages()));
	setup.progress(QStringLiteral("figure 2: %1 timed and %2 traced passes")
			       .arg(setup.options.passes)
			       .arg(setup.options.tracedPasses));
	measurePasses(setup.options, &figure);
	// Gathered before finishRun, while the run is still on; afterwards the clips would no longer
	// count as recording.
	const QString during = QStringLiteral("%1 of %2 clips still recording after the passes; %3 frames skipped by "
					      "the clips' encoders and %4 lagged by OBS meanwhile")
				       .arg(countStates(controller).recording)
				       .arg(clips)
				       .arg(skippedFrames(controller) - skippedBefore)
				       .arg(obs_get_lagged_frames() - laggedBefore);
	setup.record(QStringLiteral("figure 2: ") + during + QStringLiteral("; load averages ") + loadAverages());
	figure.notes.append(recordingSettings + QStringLiteral("; ") + during);
	finishRun(setup, &figure);
	return figure;
}

Figure measureUnchangedRefresh(const ControllerSetup &setup, int cards)
{
	RecordingController &controller = setup.controller;
	Dock &dock = setup.dock;
	Figure figure;
	figure.title = QStringLiteral("%1 cards on the dashboard, nothing changed").arg(cards);
	figure.targetMs = 2.0;
	// The empty name and callback mean there is no second step, so the report leaves out its row
	// and its system-call line.
	figure.steps = {QStringLiteral("publishing the dashboard (its snapshot, and the dock rendering it)"),
			[&controller]() {
				controller.publishDashboard();
				return false;
			},
			QString(),
			{}};
	selectOnly(controller, setup.sources.uuids(cards));
	// The first refresh builds the cards; the figure is every refresh after it.
	controller.pass();
	// Handles what the pass left in the event queue, so that it does not fall into the first timed
	// refresh.
	QApplication::processEvents();
	// Records the real number of cards, which is below `cards` when the host has fewer sources.
	setup.record(QStringLiteral("figure 3: %1 cards, %2 dashboard entries; load averages %3")
			     .arg(dock.cards.size())
			     .arg(dock.shownItems().size())
			     .arg(loadAverages()));
	measurePasses(setup.options, &figure);
	return figure;
}

Figure measureLiveViewTick(const ControllerSetup &setup, int cards)
{
	RecordingController &controller = setup.controller;
	Dock &dock = setup.dock;
	Figure figure;
	figure.title = QStringLiteral("%1 live cards with previews and meters").arg(cards);
	figure.targetMs = 2.0;
	figure.steps = {QStringLiteral("liveViewTick"),
			[&dock]() {
				dock.liveViewTick();
				return false;
			},
			QString(),
			{}};
	selectOnly(controller, setup.sources.uuids(cards));
	// Previews and meters stay on after this figure, as does the selection; only the dock's size
	// is put back.
	dock.settingsControls().previews->setChecked(true);
	dock.settingsControls().meters->setChecked(true);
	// Tall enough that every card is in view, so every card is live.
	const QSize before = dock.size();
	// For 20 cards this is 160 * 20 + 200 = 3400 pixels high. It comes before the pass and the
	// event processing, so the cards are laid out at this size before the first tick.
	dock.resize(420, 160 * cards + 200);
	controller.pass();
	QApplication::processEvents();
	// The first ticks create the captures and feeds; the figure is the steady state.
	for (int i = 0; i < 10; i++) {
		dock.liveViewTick();
		QApplication::processEvents();
		// Ten rounds with this pause give the captures and feeds at least 0.4 s to settle.
		sleepSeconds(0.04);
	}
	setup.record(QStringLiteral("figure 4: %1 cards, dock %2 x %3; load averages %4")
			     .arg(dock.cards.size())
			     .arg(dock.width())
			     .arg(dock.height())
			     .arg(loadAverages()));
	measurePasses(setup.options, &figure);
	dock.resize(before);
	return figure;
}
