// SPDX-License-Identifier: GPL-2.0-or-later
// OBS's front-end events as the dock sees them: before the controller
// reacts, the view lets go of what the event takes away.
#include "dock.hpp"

#include "recording-card.hpp"
#include "settings-dialog.hpp"
#include "tool-dialog.hpp"

#include <obs-frontend-api.h>

#include <QDialog>

void Dock::prepareForHostEvent(int event)
{
	switch (event) {
	// The confirmation's question depends on whether OBS records.
	case OBS_FRONTEND_EVENT_RECORDING_STARTING:
	case OBS_FRONTEND_EVENT_RECORDING_STARTED:
	case OBS_FRONTEND_EVENT_RECORDING_STOPPING:
	case OBS_FRONTEND_EVENT_RECORDING_STOPPED:
		dismissStartConfirmation();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
	case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
	case OBS_FRONTEND_EVENT_FINISHED_LOADING:
		setEnabled(true);
		refreshEncoderChoices();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
	case OBS_FRONTEND_EVENT_PROFILE_CHANGING:
		setEnabled(false);
		dismissStartConfirmation();
		stopLiveFeeds();
		break;
	case OBS_FRONTEND_EVENT_EXIT:
		// The widget stays enabled: the host is tearing its window down.
		dismissStartConfirmation();
		settings.dialog->hide();
		stopLiveFeeds();
		break;
	default:
		break;
	}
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
	control.stopMeterTaps();
}
