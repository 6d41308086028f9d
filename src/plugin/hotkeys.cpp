// SPDX-License-Identifier: GPL-2.0-or-later
// OBS hotkeys that start an ISO-only run and stop the run, as OBS's own
// "Start recording" and "Stop recording" hotkeys do for its recording.
#include "hotkeys.hpp"

#include "control/recording-controller.hpp"
#include "text/module-text.hpp"

#include <obs.hpp>
#include <util/config-file.h>

#include <QMetaObject>

#include <cstring>

namespace {

constexpr const char *section = "Hotkeys";
constexpr const char *startName = "tandrel.StartIso";
constexpr const char *stopName = "tandrel.StopIso";
constexpr const char *addMarkerName = "tandrel.AddMarker";

// The same as choosing "Start ISO only" in the dock's confirmation, without
// the confirmation: a key press is the user's decision already. A run that
// is active or finishing, an empty dashboard or a bad output folder refuse
// it as they refuse the dock's own start; an empty dashboard and a bad
// folder say so in the status line.
void startIsoOnly(RecordingController &controller)
{
	blog(LOG_INFO, "[Tandrel] Start ISO recordings hotkey pressed");
	controller.start(StartMode::IsoOnly);
}

// The dock's Stop command; with nothing recording it does nothing.
void stopRun(RecordingController &controller)
{
	blog(LOG_INFO, "[Tandrel] Stop ISO recordings hotkey pressed");
	controller.stop();
}

// The dock's "Add marker": refused, and so without effect, while nothing
// records or the run is paused.
void addMarker(RecordingController &controller)
{
	blog(LOG_INFO, "[Tandrel] Add a marker hotkey pressed");
	controller.addMarker(QString());
}

} // namespace

IsoHotkeys::IsoHotkeys(RecordingController &controller)
    : control(controller),
      // libobs keeps a copy of each description.
      start{startName, obs_hotkey_register_frontend(startName, moduleText("Hotkey.StartIso").toUtf8().constData(),
						    onStartHotkey, this)},
      stop{stopName, obs_hotkey_register_frontend(stopName, moduleText("Hotkey.StopIso").toUtf8().constData(),
						  onStopHotkey, this)},
      marker{addMarkerName,
	     obs_hotkey_register_frontend(addMarkerName, moduleText("Hotkey.AddMarker").toUtf8().constData(),
					  onMarkerHotkey, this)}
{
	loadBindings();
}

IsoHotkeys::~IsoHotkeys()
{
	// Normally gone already: the host's exit takes them away.
	unregister();
}

void IsoHotkeys::unregister()
{
	if (!registered)
		return;
	registered = false;
	// Unregistering waits for a callback that libobs is running; none comes after.
	obs_hotkey_unregister(start.id);
	obs_hotkey_unregister(stop.id);
	obs_hotkey_unregister(marker.id);
}

// Libobs calls these on its hotkey thread, or on OBS's user-interface thread
// while it holds the hotkey lock; the controller is only ever touched later,
// on its own thread, and not at all once it is gone (Qt drops what was
// queued for it).
void IsoHotkeys::onStartHotkey(void *self, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
	if (!pressed)
		return;
	RecordingController *controller = &static_cast<IsoHotkeys *>(self)->control;
	QMetaObject::invokeMethod(controller, [controller]() { startIsoOnly(*controller); }, Qt::QueuedConnection);
}

void IsoHotkeys::onStopHotkey(void *self, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
	if (!pressed)
		return;
	RecordingController *controller = &static_cast<IsoHotkeys *>(self)->control;
	QMetaObject::invokeMethod(controller, [controller]() { stopRun(*controller); }, Qt::QueuedConnection);
}

void IsoHotkeys::onMarkerHotkey(void *self, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
	if (!pressed)
		return;
	RecordingController *controller = &static_cast<IsoHotkeys *>(self)->control;
	QMetaObject::invokeMethod(controller, [controller]() { addMarker(*controller); }, Qt::QueuedConnection);
}

// What OBS's own frontend hotkeys read: {"bindings": [...]} as JSON. A
// profile without the entry has no binding, so nothing of the last profile
// is carried into it.
void IsoHotkeys::loadBindings()
{
	config_t *config = obs_frontend_get_profile_config();
	for (const Hotkey &hotkey : {start, stop, marker}) {
		const char *json = config ? config_get_string(config, section, hotkey.name) : nullptr;
		OBSDataAutoRelease data = json ? obs_data_create_from_json(json) : nullptr;
		OBSDataArrayAutoRelease bindings = data ? obs_data_get_array(data, "bindings") : nullptr;
		obs_hotkey_load(hotkey.id, bindings);
	}
}

// OBS's Settings > Hotkeys writes these entries itself when the user
// changes a key there, as for every frontend hotkey; this keeps bindings
// that reached libobs another way, in the same form, and saves the file at
// once: OBS does not at exit, and copies a profile from disk. A hotkey never
// bound leaves no entry behind.
void IsoHotkeys::saveBindings()
{
	config_t *config = obs_frontend_get_profile_config();
	if (!config)
		return;
	bool changed = false;
	for (const Hotkey &hotkey : {start, stop, marker}) {
		OBSDataArrayAutoRelease bindings = obs_hotkey_save(hotkey.id);
		if (obs_data_array_count(bindings) == 0 && !config_has_user_value(config, section, hotkey.name))
			continue;
		OBSDataAutoRelease data = obs_data_create();
		obs_data_set_array(data, "bindings", bindings);
		const char *json = obs_data_get_json(data);
		const char *stored = config_get_string(config, section, hotkey.name);
		if (stored && std::strcmp(stored, json) == 0)
			continue;
		config_set_string(config, section, hotkey.name, json);
		changed = true;
	}
	if (changed && config_save_safe(config, "tmp", nullptr) != CONFIG_SUCCESS)
		blog(LOG_WARNING, "[Tandrel] Could not save the ISO hotkeys to the profile");
}
