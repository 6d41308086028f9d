// SPDX-License-Identifier: GPL-2.0-or-later
#include "program-switch-watch.hpp"

#include "video-frame-span.hpp"

#include <util/platform.h>

namespace {

constexpr const char *transitionStartSignal = "transition_start";

} // namespace

ProgramSwitchWatch::~ProgramSwitchWatch()
{
	stopFollowing();
	if (ticking && obs_initialized())
		obs_remove_tick_callback(onFrame, this);
}

void ProgramSwitchWatch::follow(const std::vector<obs_source_t *> &transitions)
{
	stopFollowing();
	forgetStart();
	for (obs_source_t *transition : transitions) {
		if (!transition)
			continue;
		signal_handler_connect(obs_source_get_signal_handler(transition), transitionStartSignal,
				       onTransitionStart, this);
		followed.emplace_back(OBSGetWeakRef(transition));
	}
	if (!ticking && !followed.empty()) {
		obs_add_tick_callback(onFrame, this);
		ticking = true;
	}
}

void ProgramSwitchWatch::stopFollowing()
{
	for (const OBSWeakSource &weak : followed) {
		OBSSource transition = OBSGetStrongRef(weak);
		if (transition)
			signal_handler_disconnect(obs_source_get_signal_handler(transition), transitionStartSignal,
						  onTransitionStart, this);
	}
	followed.clear();
}

// A start nobody asked about (one announced while no take was kept) must not
// answer for a scene OBS later sets without a transition.
void ProgramSwitchWatch::forgetStart()
{
	std::lock_guard<std::mutex> held(lock);
	startedTransition = nullptr;
	startWaitsForFrame = false;
}

int64_t ProgramSwitchWatch::takeSwitchOf(obs_source_t *transition)
{
	std::lock_guard<std::mutex> held(lock);
	if (!transition || transition != startedTransition)
		return 0;
	startedTransition = nullptr;
	startWaitsForFrame = false;
	return firstFrameAt != 0 ? firstFrameAt : dueFrameAt;
}

void ProgramSwitchWatch::onTransitionStart(void *param, calldata_t *data)
{
	auto *watch = static_cast<ProgramSwitchWatch *>(param);
	const obs_source_t *transition = static_cast<obs_source_t *>(calldata_ptr(data, "source"));
	const int64_t now = int64_t(os_gettime_ns());
	const int64_t due = nextRenderedFrameAt();
	std::lock_guard<std::mutex> held(watch->lock);
	watch->startedTransition = transition;
	watch->startedAt = now;
	watch->dueFrameAt = due;
	watch->firstFrameAt = 0;
	watch->startWaitsForFrame = true;
}

// Called as OBS's renderer begins a frame, before it draws it: a transition
// shows its destination in the first frame whose time lies after its start
// (a cut at once, a fade beginning there), which is late when the renderer
// lags behind its grid.
void ProgramSwitchWatch::onFrame(void *param, float)
{
	auto *watch = static_cast<ProgramSwitchWatch *>(param);
	if (!watch->startWaitsForFrame.load())
		return;
	const int64_t frameAt = int64_t(obs_get_video_frame_time());
	std::lock_guard<std::mutex> held(watch->lock);
	if (watch->startedTransition && watch->firstFrameAt == 0 && frameAt > watch->startedAt) {
		watch->firstFrameAt = frameAt;
		watch->startWaitsForFrame = false;
	}
}
