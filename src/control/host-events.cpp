// SPDX-License-Identifier: GPL-2.0-or-later
// Reactions to the host's front-end events.
#include "recording-controller.hpp"

#include "engine/clip-recording.hpp"

#include <obs-frontend-api.h>

void RecordingController::handleHostEvent(int event)
{
	// The views let go of what the event takes away before the clips react.
	Q_EMIT hostEventArriving(event);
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
		runState.setStartWhenFinished(false);
		if (runState.isTiedToObs())
			stopRecordings();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_STOPPED:
		host().endObsRecordingWatch();
		if (!host().recordingActive())
			runState.setStartWhenFinished(false);
		if (runState.isTiedToObs())
			stopRecordings();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_PAUSED:
	case OBS_FRONTEND_EVENT_RECORDING_UNPAUSED:
		followObsPause(event == OBS_FRONTEND_EVENT_RECORDING_PAUSED);
		break;
	case OBS_FRONTEND_EVENT_SCENE_CHANGED:
		recordProgramChange();
		refreshNamingExamples();
		break;
	case OBS_FRONTEND_EVENT_TRANSITION_LIST_CHANGED:
		if (runState.isRecording())
			host().followProgramTransitions();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
	case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
	case OBS_FRONTEND_EVENT_FINISHED_LOADING:
		setLoaded(true);
		pass();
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
	if (!loaded || !currentSettings.follow || runState.isRecording())
		return;
	if (runState.isFinishing())
		runState.setStartWhenFinished(true);
	else
		startRecordings(StartMode::FollowObs);
}

void RecordingController::followObsPause(bool pause)
{
	if (!runState.isTiedToObs() || !runState.isRecording())
		return;
	runState.setPaused(pause);
	for (auto &[uuid, target] : targetRecords) {
		if (target.life.isRecording())
			target.life.clip()->setPaused(pause);
	}
	pass();
}
