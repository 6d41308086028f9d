// SPDX-License-Identifier: GPL-2.0-or-later
// The start of a run, in one of three ways: ISO clips only, together with
// OBS's own recording, or following OBS's recording as it starts.
#include "recording-controller.hpp"

#include "files/module-text.hpp"

#include <QDir>

bool RecordingController::prepareStart()
{
	if (!loaded || !run.isIdle())
		return false;
	refreshAvailableItems();
	if (hasSelectedItems())
		return true;
	reportEmptyDashboard();
	return false;
}

void RecordingController::reportEmptyDashboard()
{
	showResult(moduleText("Status.EmptyDashboard"));
	showState();
}

void RecordingController::startRecordings(StartMode mode)
{
	if (!loaded || !run.isIdle())
		return;
	refreshAvailableItems();
	const bool any = hasSelectedItems();
	if (mode != StartMode::FollowObs && !any) {
		reportEmptyDashboard();
		return;
	}
	outputFolder = QDir::fromNativeSeparators(settings.folder.trimmed());
	rememberRunFolder();
	outputFolderVerified = false;
	if (any && !checkOutputFolder())
		return;

	const bool tiedToObs = mode != StartMode::IsoOnly;
	run.startRecording(tiedToObs, tiedToObs && host().recordingPaused());
	savedCount = 0;
	notWrittenCount = 0;
	unlistedAttentionCount = 0;
	runSentBytes = 0;
	freeSpace.start(outputFolder);
	// A clip of the last run still watched after it timed out keeps its
	// chance to be saved.
	moveClipsToBackground(true);
	targets.clear();
	runCounter++;
	runStartedAt = QDateTime::currentDateTime();
	runPattern = effectiveDefaultPattern();
	runSceneName = host().currentSceneName();
	runCollectionName = host().currentCollectionName();
	beginTake();
	showResult(QString());
	updateRecordings();
	runStarted();
	// The ISO clips start first; OBS's own start event then finds the run active.
	if (mode == StartMode::WithObs && !host().recordingActive())
		host().startRecording();
}
