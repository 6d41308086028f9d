// SPDX-License-Identifier: GPL-2.0-or-later
// The run's commands: a start in one of three ways (ISO clips only, together
// with OBS's own recording, or following OBS's recording as it starts) and
// the stop. Each refuses as the dock's controls would, with their texts.
#include "recording-controller.hpp"

#include "text/module-text.hpp"

#include <QDir>

namespace {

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
	rememberRunFolder();
	outputFolderVerified = false;
	if (any && !checkOutputFolder())
		return;

	const bool tiedToObs = mode != StartMode::IsoOnly;
	runState.startRecording(tiedToObs, tiedToObs && host().recordingPaused());
	savedInRun = 0;
	notWrittenCount = 0;
	unlistedAttentionCount = 0;
	runSentBytes = 0;
	finishedClips.clear();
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
	for (auto &[uuid, target] : targetRecords)
		stopTarget(target, now);
	publishDashboard();
}

// Every clip the run finished: each saved file where it now is, and each
// failure with the card's text and the working file to look at.
void RecordingController::announceRunFinished()
{
	RunReport report;
	report.number = runCounter;
	report.summary = finishedRunSummary();
	report.clips = std::move(finishedClips);
	finishedClips.clear();
	Q_EMIT runFinished(report);
}
