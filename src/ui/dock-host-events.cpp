// SPDX-License-Identifier: GPL-2.0-or-later
// The host's front-end events and save callback, as the dock sees them: the
// view lets go of what the event takes away, then the controller reacts.
#include "frontend-callbacks.hpp"

#include "dock.hpp"
#include "recording-card.hpp"
#include "settings-dialog.hpp"
#include "tool-dialog.hpp"

#include <QDialog>

void onFrontendEvent(enum obs_frontend_event event, void *dock)
{
	static_cast<Dock *>(dock)->handleFrontendEvent(event);
}

void onSave(obs_data_t *saveData, bool saving, void *dock)
{
	auto *owner = static_cast<Dock *>(dock);
	if (saving)
		owner->saveTo(saveData);
	else
		owner->loadFrom(saveData);
}

void Dock::setLoaded(bool isLoaded)
{
	control.setLoaded(isLoaded);
	setEnabled(isLoaded);
}

void Dock::handleFrontendEvent(int event)
{
	switch (event) {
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
	control.handleHostEvent(event);
	if (event == OBS_FRONTEND_EVENT_EXIT) {
		obs_frontend_remove_event_callback(onFrontendEvent, this);
		obs_frontend_remove_save_callback(onSave, this);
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

void Dock::saveTo(obs_data_t *saveData) const
{
	control.saveTo(saveData);
}

// The controller takes the collection's state; the view forgets its pages
// and cards and shows the loaded settings.
void Dock::loadFrom(obs_data_t *saveData)
{
	control.loadFrom(saveData);
	closePage();
	syncDashboard();
	showSettingsValues();
}
