// SPDX-License-Identifier: GPL-2.0-or-later
// Reactions to the host's front-end events.
#include "frontend-callbacks.hpp"

#include "ui/dock.hpp"
#include "engine/audio-feeds.hpp"
#include "engine/clip-recording.hpp"
#include "ui/recording-card.hpp"
#include "ui/tool-dialog.hpp"

#include <QCheckBox>

void onFrontendEvent(enum obs_frontend_event event, void *dock)
{
	static_cast<Dock *>(dock)->handleFrontendEvent(event);
}

void Dock::setLoaded(bool isLoaded)
{
	loaded = isLoaded;
	setEnabled(isLoaded);
}

void Dock::handleFrontendEvent(int event)
{
	switch (event) {
	case OBS_FRONTEND_EVENT_RECORDING_STARTING:
		dismissStartConfirmation();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_STARTED:
		dismissStartConfirmation();
		followObsStart();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_STOPPING:
		dismissStartConfirmation();
		run.setStartWhenFinished(false);
		if (run.isTiedToObs())
			stopRecordings();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_STOPPED:
		dismissStartConfirmation();
		if (!hostRecordingActive())
			run.setStartWhenFinished(false);
		if (run.isTiedToObs())
			stopRecordings();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_PAUSED:
	case OBS_FRONTEND_EVENT_RECORDING_UNPAUSED:
		followObsPause(event == OBS_FRONTEND_EVENT_RECORDING_PAUSED);
		break;
	case OBS_FRONTEND_EVENT_SCENE_CHANGED:
		refreshNamingPreview();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
	case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
	case OBS_FRONTEND_EVENT_FINISHED_LOADING:
		setLoaded(true);
		refreshEncoderChoices();
		updateRecordings();
		recoverUnfinishedTakes();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
		endRunForHost(ShutdownReason::CollectionSwitch);
		break;
	case OBS_FRONTEND_EVENT_PROFILE_CHANGING:
		endRunForHost(ShutdownReason::ProfileSwitch);
		break;
	case OBS_FRONTEND_EVENT_EXIT:
		// The widget stays enabled: the host is tearing its window down.
		loaded = false;
		dismissStartConfirmation();
		settings.dialog->hide();
		stopLiveFeeds();
		shutdownRecordings(ShutdownReason::Exit);
		obs_frontend_remove_event_callback(onFrontendEvent, this);
		obs_frontend_remove_save_callback(onSave, this);
		break;
	default:
		break;
	}
}

void Dock::endRunForHost(ShutdownReason reason)
{
	setLoaded(false);
	dismissStartConfirmation();
	stopLiveFeeds();
	shutdownRecordings(reason);
}

// With "follow" on, OBS's recording starting starts a run; one that starts
// while the last run's files are finishing starts once they are done.
void Dock::followObsStart()
{
	if (!loaded || !settings.follow->isChecked() || run.isRecording())
		return;
	if (run.isFinishing())
		run.setStartWhenFinished(true);
	else
		startRecordings(StartMode::FollowObs);
}

void Dock::followObsPause(bool pause)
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

void Dock::dismissStartConfirmation()
{
	QDialog *dialog = startConfirmation;
	if (!dialog)
		return;
	// Forget it first, so that its result handler starts nothing.
	startConfirmation = nullptr;
	dialog->reject();
}

// Every card's thumbnail and meter feed, and every clip's meter tap, let go
// of their sources and callbacks before the host tears them down.
void Dock::stopLiveFeeds()
{
	for (RecordingCard *card : std::as_const(cards)) {
		card->stopPreviewFeed();
		card->stopAudioFeed();
	}
	stopMeterTaps();
}

void Dock::stopMeterTaps()
{
	for (auto &[uuid, target] : targets) {
		if (target.clipRecording)
			setMeterTap(*target.clipRecording, false);
		if (target.lateClip)
			setMeterTap(*target.lateClip, false);
	}
}
