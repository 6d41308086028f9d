// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <obs-frontend-api.h>
#include <obs.h>

class Dock;

// The two OBS hotkeys "Start ISO recordings" and "Stop ISO recordings",
// listed in OBS's Settings > Hotkeys beside its own recording hotkeys. Their
// bindings live where OBS keeps those of its own frontend hotkeys: in the
// profile's configuration, section "Hotkeys". One object registers them and
// takes them away again, on the host's exit, before the dock they act on is
// freed.
class IsoHotkeys {
public:
	explicit IsoHotkeys(Dock *dock);
	~IsoHotkeys();
	IsoHotkeys(const IsoHotkeys &) = delete;
	IsoHotkeys &operator=(const IsoHotkeys &) = delete;

private:
	struct Hotkey {
		const char *name;
		obs_hotkey_id id;
	};

	static void onFrontendEvent(enum obs_frontend_event event, void *self);
	static void onStartHotkey(void *self, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
	static void onStopHotkey(void *self, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);

	void loadBindings();
	void saveBindings();
	void unregister();

	Dock *const dock;
	Hotkey start;
	Hotkey stop;
	bool registered = true;
};
