// SPDX-License-Identifier: GPL-2.0-or-later
#include "tandrel-plugin.hpp"

#include "ui/dock.hpp"
#ifdef TANDREL_REMOTE_CONTROL
#include "plugin/remote-vendor.hpp"
#endif

#include <obs.h>

namespace {

constexpr int passIntervalMs = 300;

} // namespace

TandrelPlugin::TandrelPlugin() : hotkeys(control)
{
	QObject::connect(&pass, &QTimer::timeout, &control, [this]() { control.pass(); });
	pass.start(passIntervalMs);
	obs_frontend_add_save_callback(onSave, this);
	obs_frontend_add_event_callback(onFrontendEvent, this);
	callbacksAdded = true;
}

// Normally OBS's exit has ended everything already; a plug-in freed without
// it (a dock OBS refused at load) only takes its callbacks away.
TandrelPlugin::~TandrelPlugin()
{
	if (callbacksAdded) {
		obs_frontend_remove_event_callback(onFrontendEvent, this);
		obs_frontend_remove_save_callback(onSave, this);
	}
#ifdef TANDREL_REMOTE_CONTROL
	remote.reset();
#endif
}

QWidget *TandrelPlugin::makeDock()
{
	return new Dock(control);
}

void TandrelPlugin::startRemote()
{
#ifdef TANDREL_REMOTE_CONTROL
	remote = std::make_unique<RemoteVendor>(control);
#else
	blog(LOG_INFO, "[Tandrel] Built without remote control: obs-websocket's header was missing at build time");
#endif
}

void TandrelPlugin::onFrontendEvent(enum obs_frontend_event event, void *self)
{
	static_cast<TandrelPlugin *>(self)->handleEvent(event);
}

void TandrelPlugin::onSave(obs_data_t *saveData, bool saving, void *self)
{
	auto *plugin = static_cast<TandrelPlugin *>(self);
	if (saving)
		plugin->control.saveTo(saveData);
	else
		plugin->control.loadFrom(saveData);
}

void TandrelPlugin::handleEvent(enum obs_frontend_event event)
{
	switch (event) {
	// The profile about to be left keeps its hotkey bindings. A new,
	// duplicated or renamed profile is announced only by the changed list,
	// before OBS copies the current profile's files and switches.
	case OBS_FRONTEND_EVENT_PROFILE_CHANGING:
	case OBS_FRONTEND_EVENT_PROFILE_LIST_CHANGED:
		hotkeys.saveBindings();
		break;
	case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
		hotkeys.loadBindings();
		break;
	case OBS_FRONTEND_EVENT_EXIT:
		endAtExit();
		return;
	default:
		break;
	}
	control.handleHostEvent(event);
}

// The one teardown, in the order the class comment gives.
void TandrelPlugin::endAtExit()
{
#ifdef TANDREL_REMOTE_CONTROL
	if (remote)
		remote->close();
#endif
	hotkeys.saveBindings();
	hotkeys.unregister();
	control.handleHostEvent(OBS_FRONTEND_EVENT_EXIT);
	pass.stop();
	obs_frontend_remove_event_callback(onFrontendEvent, this);
	obs_frontend_remove_save_callback(onSave, this);
	callbacksAdded = false;
}
