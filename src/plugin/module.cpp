// SPDX-License-Identifier: GPL-2.0-or-later
// The module's entry points: register the pieces, hand the dock to the host.
#include "ui/frontend-callbacks.hpp"
#include "engine/scene-renderer.hpp"
#include "files/module-text.hpp"
#include "files/take-otio.hpp"
#include "plugin/hotkeys.hpp"
#include "ui/dock.hpp"
#ifdef TANDREL_REMOTE_CONTROL
#include "plugin/remote-vendor.hpp"
#endif

#include <obs-module.h>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("tandrel", "en-US")
OBS_MODULE_AUTHOR("Tandrel contributors")

namespace {

constexpr const char *dockId = "tandrel";
constexpr const char *dockTitle = "Tandrel";

Dock *tandrelDock = nullptr;
IsoHotkeys *hotkeys = nullptr;
#ifdef TANDREL_REMOTE_CONTROL
RemoteVendor *remoteVendor = nullptr;
#endif

} // namespace

const char *obs_module_name(void)
{
	return "Tandrel";
}

const char *obs_module_description(void)
{
	// The host keeps the pointer, so the text is made once.
	static const QByteArray description = moduleText("Module.Description").toUtf8();
	return description.constData();
}

bool obs_module_load(void)
{
	setModuleTextLookup(obs_module_get_string);
	registerSceneRenderer();
	auto *dock = new Dock();
	if (!obs_frontend_add_dock_by_id(dockId, dockTitle, dock)) {
		delete dock;
		return false;
	}
	obs_frontend_add_save_callback(onSave, dock);
	obs_frontend_add_event_callback(onFrontendEvent, dock);
	hotkeys = new IsoHotkeys(dock);
	tandrelDock = dock;
	blog(LOG_INFO, "[Tandrel] Loaded version %s", TANDREL_VERSION);
	if (!otioTimelineAvailable())
		blog(LOG_INFO, "[Tandrel] Built without OpenTimelineIO: each take's timeline is its EDL alone");
	return true;
}

// obs-websocket takes vendors only once every module has loaded.
void obs_module_post_load(void)
{
#ifdef TANDREL_REMOTE_CONTROL
	if (tandrelDock)
		remoteVendor = new RemoteVendor(tandrelDock);
#else
	blog(LOG_INFO, "[Tandrel] Built without remote control: obs-websocket's header was missing at build time");
#endif
}

void obs_module_unload(void)
{
#ifdef TANDREL_REMOTE_CONTROL
	delete remoteVendor;
	remoteVendor = nullptr;
#endif
	delete hotkeys;
	hotkeys = nullptr;
}
