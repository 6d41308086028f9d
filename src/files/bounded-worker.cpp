// SPDX-License-Identifier: GPL-2.0-or-later
#include "bounded-worker.hpp"

#include <util/base.h>

#include <chrono>

// The thread captures the shared state rather than this object, so it can still set the flag and
// notify after a timed-out destructor has detached it and the owner is gone.
BoundedWorker::BoundedWorker(std::function<void()> work, int destroyBoundMs)
    : state(std::make_shared<State>()), destroyWait(destroyBoundMs)
{
	thread = std::thread([state = state, work = std::move(work)]() {
		work();
		// Changed under the lock, so a waiter cannot test the flag and then miss the notification.
		std::lock_guard<std::mutex> hold(state->lock);
		state->done = true;
		state->ended.notify_all();
	});
}

BoundedWorker::~BoundedWorker()
{
	if (waitFor(destroyWait)) {
		thread.join();
		return;
	}
	blog(LOG_WARNING,
	     "[Tandrel] A file task did not end within %d ms (the disk does not answer); left to end "
	     "by itself",
	     destroyWait);
	thread.detach();
}

bool BoundedWorker::waitFor(int timeoutMs)
{
	std::unique_lock<std::mutex> hold(state->lock);
	return state->ended.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this]() { return state->done; });
}
