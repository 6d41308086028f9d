// SPDX-License-Identifier: GPL-2.0-or-later
// obs-websocket's side of the remote: registration, and the hand-off of each
// request from obs-websocket's threads to OBS's user-interface thread. A
// request waits at most 2 seconds for its answer, and one not begun by then
// is cancelled, never carried out late. One on OBS's graphics thread is
// refused at once.
#include "remote-vendor.hpp"

#include "control/recording-controller.hpp"
#include "text/module-text.hpp"

#include <obs.hpp>

#include <obs-websocket-api.h>

#include <exception>

namespace {

constexpr const char *vendorName = "tandrel";
constexpr int answerTimeoutMs = 2000;
// A request begun in time may take this much longer (a folder check on a
// disk that does not answer) before obs-websocket's thread stops waiting.
constexpr int runLimitMs = 3000;

} // namespace

RemoteVendor::RemoteVendor(RecordingController &controller)
    : requests(controller), events(controller,
				   [this](const char *name, obs_data_t *data) {
					   if (vendor)
						   obs_websocket_vendor_emit_event(vendor, name, data);
				   }),
      handoff(&controller)
{
	// obs-websocket runs the requests of a SerialFrame batch on OBS's
	// graphics thread: waiting there for the user-interface thread would
	// hold up every frame of every recording and the stream.
	handoff.refuseOn([]() { return obs_in_task_thread(OBS_TASK_GRAPHICS); });
	vendor = obs_websocket_register_vendor(vendorName);
	if (!vendor) {
		// obs-websocket is optional: OBS may be built or installed without it.
		blog(LOG_INFO, "[Tandrel] obs-websocket is not loaded; control through it is off");
		return;
	}
	bindings.reserve(RemoteRequests::typeCount);
	for (size_t i = 0; i < RemoteRequests::typeCount; i++) {
		bindings.push_back({this, RemoteRequests::types[i]});
		if (!obs_websocket_vendor_register_request(vendor, bindings.back().type, onRequest, &bindings.back()))
			blog(LOG_WARNING, "[Tandrel] obs-websocket refused the request %s", bindings.back().type);
	}
	blog(LOG_INFO, "[Tandrel] Requests registered with obs-websocket as the vendor \"%s\"", vendorName);
}

RemoteVendor::~RemoteVendor()
{
	close();
	// Bounded by the hand-off's first wait: a request still in flight waits
	// for this (the user-interface) thread, which is here and runs no work,
	// so it gives up within 2 seconds; one from the graphics thread never
	// waits at all.
	std::unique_lock<std::mutex> hold(lock);
	idle.wait(hold, [this]() { return inFlight == 0; });
}

void RemoteVendor::close()
{
	{
		std::lock_guard<std::mutex> hold(lock);
		if (closing)
			return;
		closing = true;
	}
	if (!vendor)
		return;
	for (const Binding &binding : bindings)
		obs_websocket_vendor_unregister_request(vendor, binding.type);
}

void RemoteVendor::onRequest(obs_data_t *request, obs_data_t *response, void *binding)
{
	const auto *bound = static_cast<const Binding *>(binding);
	try {
		bound->owner->answer(bound->type, request, response);
	} catch (const std::exception &error) {
		blog(LOG_WARNING, "[Tandrel] The request %s failed: %s", bound->type, error.what());
		RemoteRequests::refuse(response, moduleText("Remote.Failed"));
	} catch (...) {
		blog(LOG_WARNING, "[Tandrel] The request %s failed", bound->type);
		RemoteRequests::refuse(response, moduleText("Remote.Failed"));
	}
}

bool RemoteVendor::isClosing()
{
	std::lock_guard<std::mutex> hold(lock);
	return closing;
}

bool RemoteVendor::beginRequest()
{
	std::lock_guard<std::mutex> hold(lock);
	if (closing)
		return false;
	inFlight++;
	return true;
}

void RemoteVendor::endRequest()
{
	std::lock_guard<std::mutex> hold(lock);
	inFlight--;
	idle.notify_all();
}

void RemoteVendor::answer(const char *type, obs_data_t *request, obs_data_t *response)
{
	if (!beginRequest())
		return RemoteRequests::refuse(response, moduleText("Remote.Closing"));
	// The answer is made in data of its own and copied into obs-websocket's
	// only here, on its thread. What the work uses is its own: a request
	// that runs too long is left to finish after this thread has answered.
	struct Call {
		QString name;
		OBSDataAutoRelease request;
		OBSDataAutoRelease answered;
	};
	auto call = std::make_shared<Call>();
	call->name = QString::fromUtf8(type);
	if (request) {
		obs_data_addref(request);
		call->request = request;
	}
	call->answered = obs_data_create();
	const Handoff handed = handoff.run(
		[this, call]() {
			// A request that waited while OBS began to close finds it closing.
			if (isClosing()) {
				RemoteRequests::refuse(call->answered, moduleText("Remote.Closing"));
				return;
			}
			try {
				requests.answer(call->name, call->request, call->answered);
			} catch (...) {
				blog(LOG_WARNING, "[Tandrel] The request %s failed", call->name.toUtf8().constData());
				RemoteRequests::refuse(call->answered, moduleText("Remote.Failed"));
			}
		},
		answerTimeoutMs, runLimitMs);
	endRequest();
	switch (handed) {
	case Handoff::Ran:
		obs_data_apply(response, call->answered);
		return;
	case Handoff::Refused:
		blog(LOG_WARNING,
		     "[Tandrel] The request %s came on OBS's graphics thread (a SerialFrame batch) and was "
		     "refused",
		     type);
		return RemoteRequests::refuse(response, moduleText("Remote.GraphicsThread"));
	case Handoff::Unfinished:
		blog(LOG_WARNING, "[Tandrel] The request %s was begun but had not finished in time; it goes on", type);
		return RemoteRequests::refuse(response, moduleText("Remote.Unfinished"));
	case Handoff::TimedOut:
		break;
	}
	blog(LOG_WARNING, "[Tandrel] The request %s was not answered in time and was not carried out", type);
	RemoteRequests::refuse(response, moduleText("Remote.TimedOut"));
}
