// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui-thread-handoff.hpp"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Queues the work on the target's thread and blocks the caller in two timed waits on a shared
// stage, which goes from Waiting to Running to Done, or to Cancelled if the first wait runs out.
Handoff UiThreadHandoff::run(std::function<void()> work, int timeoutMs, int runLimitMs) const
{
	if (!target)
		return Handoff::Refused;
	// Waiting here would block the thread that has to run the queued call, so the work runs
	// directly, without either bound.
	if (QThread::currentThread() == target->thread()) {
		work();
		return Handoff::Ran;
	}
	if (refuseHere && refuseHere())
		return Handoff::Refused;
	enum class Stage { Waiting, Running, Done, Cancelled };
	struct Call {
		std::mutex lock;
		std::condition_variable changed;
		Stage stage = Stage::Waiting;
		std::function<void()> work;
	};
	auto call = std::make_shared<Call>();
	call->work = std::move(work);
	// The call, and the work in it, lives as long as either side holds it.
	const bool queued = QMetaObject::invokeMethod(
		target,
		[call]() {
			{
				std::lock_guard<std::mutex> hold(call->lock);
				if (call->stage != Stage::Waiting)
					return;
				call->stage = Stage::Running;
				// From now on the caller waits for the end, with its
				// own bound.
				call->changed.notify_all();
			}
			// Runs unlocked: the caller needs the lock back to leave its second wait and return
			// Unfinished.
			call->work();
			std::lock_guard<std::mutex> hold(call->lock);
			call->stage = Stage::Done;
			call->changed.notify_all();
		},
		Qt::QueuedConnection);
	if (!queued)
		return Handoff::Refused;
	std::unique_lock<std::mutex> hold(call->lock);
	if (!call->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
				    [&call]() { return call->stage != Stage::Waiting; })) {
		call->stage = Stage::Cancelled;
		return Handoff::TimedOut;
	}
	// This bound starts afresh: with 2000 and 3000 ms the caller may wait about 5000 ms in all.
	if (!call->changed.wait_for(hold, std::chrono::milliseconds(runLimitMs),
				    [&call]() { return call->stage == Stage::Done; }))
		return Handoff::Unfinished;
	return Handoff::Ran;
}
