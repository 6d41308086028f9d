// SPDX-License-Identifier: GPL-2.0-or-later
// The hand-off between obs-websocket's threads and the dock's: each request
// waits at most 2 seconds for its answer, and one not begun by then is
// cancelled, never carried out late.
#include "remote-vendor.hpp"

#include "control/remote-control.hpp"
#include "files/module-text.hpp"
#include "ui/dock.hpp"

#include <obs.hpp>

#include <cassert>
#include <obs-websocket-api.h>

#include <exception>

namespace {

constexpr const char *vendorName = "tandrel";
constexpr int answerTimeoutMs = 2000;

} // namespace

RemoteVendor::RemoteVendor(Dock *owner) : dock(owner), remote(std::make_unique<RemoteControl>(owner->controller()))
{
	vendor = obs_websocket_register_vendor(vendorName);
	if (!vendor) {
		// obs-websocket is optional: OBS may be built or installed without it.
		blog(LOG_INFO, "[Tandrel] obs-websocket is not loaded; control through it is off");
		return;
	}
	bindings.reserve(RemoteControl::requestTypeCount);
	for (size_t i = 0; i < RemoteControl::requestTypeCount; i++) {
		bindings.push_back({this, RemoteControl::requestTypes[i]});
		if (!obs_websocket_vendor_register_request(vendor, bindings.back().type, onRequest, &bindings.back()))
			blog(LOG_WARNING, "[Tandrel] obs-websocket refused the request %s", bindings.back().type);
	}
	remote->emitEvent = [this](const char *name, obs_data_t *data) {
		obs_websocket_vendor_emit_event(vendor, name, data);
	};
	obs_frontend_add_event_callback(onFrontendEvent, this);
	blog(LOG_INFO, "[Tandrel] Requests registered with obs-websocket as the vendor \"%s\"", vendorName);
}

RemoteVendor::~RemoteVendor()
{
	close();
	std::unique_lock<std::mutex> hold(lock);
	idle.wait(hold, [this]() { return inFlight == 0; });
}

// At OBS's exit, which reaches this before the dock (OBS tells the last
// registered first): from now on every request is answered as closing, and
// obs-websocket, which may outlive this module, calls none of them again.
// The events stay: the dock's stop of the run then still announces its end
// to whoever is connected.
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
	obs_frontend_remove_event_callback(onFrontendEvent, this);
	for (const Binding &binding : bindings)
		obs_websocket_vendor_unregister_request(vendor, binding.type);
}

void RemoteVendor::onFrontendEvent(enum obs_frontend_event event, void *self)
{
	if (event == OBS_FRONTEND_EVENT_EXIT)
		static_cast<RemoteVendor *>(self)->close();
}

void RemoteVendor::onRequest(obs_data_t *request, obs_data_t *response, void *binding)
{
	const auto *bound = static_cast<const Binding *>(binding);
	try {
		bound->owner->answer(bound->type, request, response);
	} catch (const std::exception &error) {
		blog(LOG_WARNING, "[Tandrel] The request %s failed: %s", bound->type, error.what());
		RemoteControl::refuse(response, moduleText("Remote.Failed"));
	} catch (...) {
		blog(LOG_WARNING, "[Tandrel] The request %s failed", bound->type);
		RemoteControl::refuse(response, moduleText("Remote.Failed"));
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
		return RemoteControl::refuse(response, moduleText("Remote.Closing"));
	// The answer is made in data of its own and copied into obs-websocket's
	// only here, on its thread.
	OBSDataAutoRelease answered = obs_data_create();
	const QString name = QString::fromUtf8(type);
	const bool ran = callOnThreadOf(
		&relay,
		[this, &name, request, &answered]() {
			// A request that waited while OBS began to close finds it closing.
			Dock *owner = dock.data();
			if (!owner || isClosing()) {
				RemoteControl::refuse(answered, moduleText("Remote.Closing"));
				return;
			}
			try {
				remote->answer(name, request, answered);
			} catch (...) {
				blog(LOG_WARNING, "[Tandrel] The request %s failed", name.toUtf8().constData());
				RemoteControl::refuse(answered, moduleText("Remote.Failed"));
			}
			// A run begun from afar has answered the dock's own question.
			if (!owner->controller().run.isIdle())
				owner->dismissStartConfirmation();
		},
		answerTimeoutMs);
	endRequest();
	if (!ran) {
		blog(LOG_WARNING, "[Tandrel] The request %s was not answered in time and was not carried out", type);
		return RemoteControl::refuse(response, moduleText("Remote.TimedOut"));
	}
	obs_data_apply(response, answered);
}
