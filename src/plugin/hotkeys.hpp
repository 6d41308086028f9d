// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <obs-frontend-api.h>
#include <obs.h>

class RecordingController;

// The OBS hotkeys "Start ISO recordings", "Stop ISO recordings" and "Add a
// marker to ISO recordings", listed in OBS's Settings > Hotkeys beside its own recording hotkeys. Their
// bindings live where OBS keeps those of its own frontend hotkeys: in the
// profile's configuration, section "Hotkeys". One object registers them and
// takes them away again at OBS's exit (unregister), before the controller
// they act on is freed.
class IsoHotkeys {
public:
	explicit IsoHotkeys(RecordingController &controller);
	~IsoHotkeys();
	IsoHotkeys(const IsoHotkeys &) = delete;
	IsoHotkeys &operator=(const IsoHotkeys &) = delete;

	// The profile about to be left keeps its bindings; the profile now in
	// force brings its own.
	void saveBindings();
	void loadBindings();
	// Takes the hotkeys away; none is called after.
	void unregister();

private:
	struct Hotkey {
		const char *name;
		obs_hotkey_id id;
	};

	static void onStartHotkey(void *self, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
	static void onStopHotkey(void *self, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
	static void onMarkerHotkey(void *self, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);

	RecordingController &control;
	Hotkey start;
	Hotkey stop;
	Hotkey marker;
	bool registered = true;
};
