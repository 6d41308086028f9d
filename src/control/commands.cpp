// SPDX-License-Identifier: GPL-2.0-or-later
// The run's commands: a start in one of three ways (ISO clips only, together
// with OBS's own recording, or following OBS's recording as it starts) and
// the stop. Each refuses as the dock's controls would, with their texts.
#include "recording-controller.hpp"

#include "files/take-timeline-task.hpp"
#include "text/module-text.hpp"

#include <obs.h>

#include <QDir>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// At OBS's exit the clips' wait may have used up the time: the timeline is
// still given this long.
constexpr int64_t minClosingTimelineWaitNs = 1'000'000'000;

// Refusals a run in progress gives, as the dock's disabled controls do.
QString busyRefusal(const RunState &run)
{
	if (run.isRecording())
		return moduleText("Remote.Running");
	if (run.isFinishing())
		return moduleText("Remote.Finishing");
	return QString();
}

} // namespace

CommandResult RecordingController::prepareStart()
{
	if (!loaded)
		return CommandResult::refused(moduleText("Remote.NotLoaded"));
	if (const QString busy = busyRefusal(runState); !busy.isEmpty())
		return CommandResult::refused(busy);
	refreshAvailableItems();
	if (hasSelectedItems())
		return CommandResult::done();
	reportEmptyDashboard();
	return CommandResult::refused(result);
}

void RecordingController::reportEmptyDashboard()
{
	showResult(moduleText("Status.EmptyDashboard"));
	publishDashboard();
}

// "Start both" is offered only while OBS's own recording is off; a start
// that the folder check or an empty dashboard stops says why in the status
// line, and the command refuses with that line.
CommandResult RecordingController::start(StartMode mode)
{
	if (!loaded)
		return CommandResult::refused(moduleText("Remote.NotLoaded"));
	if (const QString busy = busyRefusal(runState); !busy.isEmpty())
		return CommandResult::refused(busy);
	if (mode == StartMode::WithObs && host().recordingActive())
		return CommandResult::refused(moduleText("Remote.ObsAlreadyRecording"));
	if (const CommandResult ready = prepareStart(); !ready)
		return ready;
	startRecordings(mode);
	if (!runState.isRecording())
		return CommandResult::refused(result);
	return CommandResult::done();
}

CommandResult RecordingController::stop()
{
	if (runState.isFinishing())
		return CommandResult::refused(moduleText("Remote.Finishing"));
	if (!runState.isRecording())
		return CommandResult::refused(moduleText("Remote.NotRecording"));
	stopRecordings();
	return CommandResult::done();
}

void RecordingController::startRecordings(StartMode mode)
{
	if (!loaded || !runState.isIdle())
		return;
	refreshAvailableItems();
	const bool any = hasSelectedItems();
	if (mode != StartMode::FollowObs && !any) {
		reportEmptyDashboard();
		return;
	}
	runOutputFolder = QDir::fromNativeSeparators(currentSettings.folder.trimmed());
	outputFolderVerified = false;
	if (any && !checkOutputFolder())
		return;

	const bool tiedToObs = mode != StartMode::IsoOnly;
	runState.startRecording(tiedToObs, tiedToObs && host().recordingPaused());
	savedInRun = 0;
	notWrittenCount = 0;
	unlistedAttentionCount = 0;
	runSentBytes = 0;
	laggedAtRunStart = host().laggedFrames();
	runLaggedFrames = 0;
	finishedClips.clear();
	runTimelineError.clear();
	freeSpaceWatch.start(runOutputFolder);
	// A clip of the last run still watched after it timed out keeps its
	// chance to be saved.
	moveClipsToBackground(true);
	targetRecords.clear();
	runCounter++;
	runStartTime = QDateTime::currentDateTime();
	activeRunPattern = effectiveDefaultPattern();
	runSceneName = host().currentSceneName();
	runCollectionName = host().currentCollectionName();
	beginTake();
	showResult(QString());
	pass();
	Q_EMIT runStarted(runCounter, runState.isTiedToObs());
	// The ISO clips start first; OBS's own start event then finds the run active.
	if (mode == StartMode::WithObs && !host().recordingActive())
		host().startRecording();
}

void RecordingController::stopRecordings()
{
	if (!runState.isRecording())
		return;
	runState.startFinishing();
	const int64_t now = host().now();
	runStoppedNs = now;
	runLaggedFrames = host().laggedFrames() - laggedAtRunStart;
	for (auto &[uuid, target] : targetRecords)
		stopTarget(target, now);
	publishDashboard();
}

// Everything the run produced, as its end announces it: each saved file
// where it now is, each failure with the card's text and the working file
// to look at, and each clip left for the take recovery. One place builds it,
// so that what a run reports grows here.
RunReport RecordingController::runReport()
{
	RunReport report;
	report.number = runCounter;
	report.summary = finishedRunSummary();
	report.clips = std::move(finishedClips);
	finishedClips.clear();
	report.markers = std::move(runMarkers);
	runMarkers.clear();
	return report;
}

// The report goes out once the run's timeline is written (or could not
// be), with its files or the reason; at once when no timeline is due, or
// when the take waits for a clip still watched.
void RecordingController::announceRunFinished(int64_t closingDeadline)
{
	struct Announcement {
		RunReport report;
		bool sent = false;
	};
	auto announcement = std::make_shared<Announcement>();
	announcement->report = runReport();
	const auto send = [this, announcement]() {
		if (std::exchange(announcement->sent, true))
			return;
		Q_EMIT runFinished(announcement->report);
	};
	endTake();
	TakeTimelineTask *task = nullptr;
	if (closingDeadline != 0 || !watchingLateClips())
		task = writePendingTake([announcement, send](const TimelineWriteResult &outcome) {
			announcement->report.timeline =
				TimelineReport{outcome.files.timelinePath, outcome.files.edlPath,
					       outcome.written ? QString() : outcome.errorText};
			send();
		});
	if (!task) {
		send();
		return;
	}
	if (closingDeadline == 0)
		return;
	// OBS closes: its events do not run any more, and a disk that does
	// not answer must not hold it.
	const int64_t left = std::max<int64_t>(closingDeadline - host().now(), minClosingTimelineWaitNs);
	if (task->finishWithin(int(left / 1'000'000)))
		return;
	announcement->report.timeline = TimelineReport{QString(), QString(), moduleText("Timeline.NotInTime")};
	blog(LOG_WARNING, "[Tandrel] The take's timeline was not written in time; it is written if the disk answers "
			  "before OBS ends");
	send();
}
