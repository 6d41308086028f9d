// Reactions to the host's front-end events.
#include "frontend-callbacks.hpp"

#include "ui/dock.hpp"
#include "ui/tool-dialog.hpp"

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
	case OBS_FRONTEND_EVENT_SCENE_CHANGED:
		refreshNamingPreview();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
	case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
	case OBS_FRONTEND_EVENT_FINISHED_LOADING:
		setLoaded(true);
		refreshEncoderChoices();
		updateRecordings();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
	case OBS_FRONTEND_EVENT_PROFILE_CHANGING:
		setLoaded(false);
		dismissStartConfirmation();
		stopLiveFeeds();
		shutdownRecordings();
		break;
	case OBS_FRONTEND_EVENT_EXIT:
		// The widget stays enabled: the host is tearing its window down.
		loaded = false;
		dismissStartConfirmation();
		settings.dialog->hide();
		stopLiveFeeds();
		shutdownRecordings();
		obs_frontend_remove_event_callback(onFrontendEvent, this);
		obs_frontend_remove_save_callback(onSave, this);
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

// Cards and clips have no preview or meter feeds of their own yet.
void Dock::stopLiveFeeds() {}

void Dock::liveViewTick()
{
	if (!loaded || !isVisible() || window()->isMinimized())
		stopLiveFeeds();
}
