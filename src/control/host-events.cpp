// SPDX-License-Identifier: GPL-2.0-or-later
// Reactions to the host's front-end events.
#include "recording-controller.hpp"

#include "engine/clip-recording.hpp"

#include <obs-frontend-api.h>

void RecordingController::handleHostEvent(int event)
{
	switch (event) {
	case OBS_FRONTEND_EVENT_RECORDING_STARTING:
		// Before OBS's writer starts, so that its first frame is seen.
		host().watchObsRecording();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_STARTED:
		followObsStart();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_STOPPING:
		host().obsRecordingStopping();
		run.setStartWhenFinished(false);
		if (run.isTiedToObs())
			stopRecordings();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_STOPPED:
		host().endObsRecordingWatch();
		if (!host().recordingActive())
			run.setStartWhenFinished(false);
		if (run.isTiedToObs())
			stopRecordings();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_PAUSED:
	case OBS_FRONTEND_EVENT_RECORDING_UNPAUSED:
		followObsPause(event == OBS_FRONTEND_EVENT_RECORDING_PAUSED);
		break;
	case OBS_FRONTEND_EVENT_SCENE_CHANGED:
		recordProgramChange();
		refreshNaming();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
	case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
	case OBS_FRONTEND_EVENT_FINISHED_LOADING:
		setLoaded(true);
		updateRecordings();
		recoverUnfinishedTakes();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
		setLoaded(false);
		shutdownRecordings(ShutdownReason::CollectionSwitch);
		break;
	case OBS_FRONTEND_EVENT_PROFILE_CHANGING:
		setLoaded(false);
		shutdownRecordings(ShutdownReason::ProfileSwitch);
		break;
	case OBS_FRONTEND_EVENT_EXIT:
		setLoaded(false);
		shutdownRecordings(ShutdownReason::Exit);
		host().endObsRecordingWatch();
		break;
	default:
		break;
	}
}

// With "follow" on, OBS's recording starting starts a run; one that starts
// while the last run's files are finishing starts once they are done.
void RecordingController::followObsStart()
{
	if (!loaded || !settings.follow || run.isRecording())
		return;
	if (run.isFinishing())
		run.setStartWhenFinished(true);
	else
		startRecordings(StartMode::FollowObs);
}

void RecordingController::followObsPause(bool pause)
{
	if (!run.isTiedToObs() || !run.isRecording())
		return;
	run.setPaused(pause);
	for (auto &[uuid, target] : targets) {
		if (target.clipRecording && !target.stopping)
			target.clipRecording->setPaused(pause);
	}
	updateRecordings();
}
