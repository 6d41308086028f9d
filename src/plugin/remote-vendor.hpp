// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/remote/remote-control.hpp"
#include "plugin/ui-thread-handoff.hpp"

#include <obs-frontend-api.h>
#include <obs.h>

#include <condition_variable>
#include <mutex>
#include <vector>

class RecordingController;

// Tandrel's requests and events in obs-websocket, as its vendor "tandrel":
// obs-websocket's own server, with its own authentication, carries them, and
// Tandrel listens on nothing of its own. Requests arrive on obs-websocket's
// threads and are answered on OBS's user-interface thread, where the
// controller lives, through a hand-off that waits at most 2 seconds.
//
// Made once every module has loaded, as obs-websocket requires; without
// obs-websocket it registers nothing. OBS's exit takes the requests away;
// the events last as long as this object, which the plug-in frees before
// the controller.
class RemoteVendor {
public:
	explicit RemoteVendor(RecordingController &controller);
	~RemoteVendor();
	RemoteVendor(const RemoteVendor &) = delete;
	RemoteVendor &operator=(const RemoteVendor &) = delete;

	// From OBS's exit on, every request is answered as closing, and
	// obs-websocket, which may outlive this module, calls none of them again.
	void close();

private:
	// What obs-websocket hands back to a request's callback.
	struct Binding {
		RemoteVendor *owner;
		const char *type;
	};

	static void onRequest(obs_data_t *request, obs_data_t *response, void *binding);
	void answer(const char *type, obs_data_t *request, obs_data_t *response);
	bool isClosing();
	bool beginRequest();
	void endRequest();

	void *vendor = nullptr;
	std::vector<Binding> bindings;
	// Used on the user-interface thread only.
	RemoteRequests requests;
	RemoteEvents events;
	UiThreadHandoff handoff;

	// Guards `closing` and the requests in flight, so that none is handed
	// over once OBS closes and none outlives this object.
	std::mutex lock;
	std::condition_variable idle;
	bool closing = false;
	int inFlight = 0;
};
