// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <obs-frontend-api.h>
#include <obs.h>

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class Dock;
class RemoteControl;

// Tandrel's requests and events in obs-websocket, as its vendor "tandrel":
// obs-websocket's own server, with its own authentication, carries them, and
// Tandrel listens on nothing of its own. Requests arrive on obs-websocket's
// threads and are answered on the dock's, where the controller lives.
//
// Made once every module has loaded, as obs-websocket requires; without
// obs-websocket it registers nothing. OBS's exit takes the requests away;
// the remote's events last as long as the dock.
class RemoteVendor {
public:
	explicit RemoteVendor(Dock *dock);
	~RemoteVendor();
	RemoteVendor(const RemoteVendor &) = delete;
	RemoteVendor &operator=(const RemoteVendor &) = delete;

private:
	// What obs-websocket hands back to a request's callback.
	struct Binding {
		RemoteVendor *owner;
		const char *type;
	};

	static void onRequest(obs_data_t *request, obs_data_t *response, void *binding);
	static void onFrontendEvent(enum obs_frontend_event event, void *self);
	void answer(const char *type, obs_data_t *request, obs_data_t *response);
	bool isClosing();
	bool beginRequest();
	void endRequest();
	void close();

	// Read on the dock's thread only: OBS frees the dock when it pleases.
	const QPointer<Dock> dock;
	// Where requests are handed to the dock's thread: it lives on that
	// thread as long as this object, so that a request posted while OBS
	// frees the dock is dropped, not delivered to freed memory.
	QObject relay;
	void *vendor = nullptr;
	std::vector<Binding> bindings;
	// Used on the dock's thread only.
	std::unique_ptr<RemoteControl> remote;

	// Guards `closing` and the requests in flight, so that none is handed
	// to the dock once OBS closes and none outlives this object.
	std::mutex lock;
	std::condition_variable idle;
	bool closing = false;
	int inFlight = 0;
};
