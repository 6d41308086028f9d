// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/recording-controller.hpp"
#include "plugin/hotkeys.hpp"

#include <obs-frontend-api.h>

#include <QTimer>

#include <memory>

class QWidget;
class RemoteVendor;

// The plug-in, as one object the module makes at load and frees at unload:
// it owns the controller and the timer of its pass, and hands the
// controller to the dock, the hotkeys and the remote. Nothing reaches the
// controller through another part.
//
// OBS's front-end events and save callback come here and go on to the
// controller (which tells the dock first, so that the view lets go of what
// an event takes away). OBS's exit ends everything in this order:
//   1. the remote's requests are withdrawn (requests in flight are answered
//      "OBS is closing."); its events still announce the run's end;
//   2. the hotkeys' bindings are saved and the hotkeys taken away;
//   3. the controller stops the run, waits up to 5 seconds for its files and
//      lets go of every clip; the dock stops its live feeds first;
//   4. the pass stops and the callbacks are removed.
// OBS then frees the dock with its window; the unload frees the remote, the
// hotkeys and the controller, in that order.
class TandrelPlugin {
public:
	TandrelPlugin();
	~TandrelPlugin();
	TandrelPlugin(const TandrelPlugin &) = delete;
	TandrelPlugin &operator=(const TandrelPlugin &) = delete;

	RecordingController &controller() { return control; }
	// The dock, made for OBS to own; it renders this plug-in's controller.
	QWidget *makeDock();
	// obs-websocket takes vendors only once every module has loaded.
	void startRemote();

private:
	static void onFrontendEvent(enum obs_frontend_event event, void *self);
	static void onSave(obs_data_t *saveData, bool saving, void *self);
	void handleEvent(enum obs_frontend_event event);
	void endAtExit();

	// Declared in the order of making; freed in reverse.
	RecordingController control;
	QTimer pass;
	IsoHotkeys hotkeys;
	std::unique_ptr<RemoteVendor> remote;
	bool callbacksAdded = false;
};
