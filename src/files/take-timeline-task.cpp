// SPDX-License-Identifier: GPL-2.0-or-later
#include "take-timeline-task.hpp"

// Runs writeTakeTimeline() on a worker and brings its result back to the task's own thread. The
// writer stores the result in the shared state under the lock and queues deliver(); finishWithin()
// calls deliver() directly once the worker has ended. Whichever call comes first reports and
// schedules the deletion, and a later one returns at once.
TakeTimelineTask::TakeTimelineTask(TakeTimeline take, QString outputFolder, Done done, QObject *parent)
    : QObject(parent), reportBack(std::move(done)), shared(std::make_shared<Shared>())
{
	shared->owner = this;
	worker = std::make_unique<BoundedWorker>(
		[shared = shared, take = std::move(take), outputFolder = std::move(outputFolder)]() {
			TimelineWriteResult result;
			result.written = writeTakeTimeline(take, outputFolder, &result.files, &result.errorText);
			std::lock_guard<std::mutex> hold(shared->lock);
			shared->result = std::move(result);
			// Posted while the owner cannot go: its destructor clears it
			// under this lock, and a posted call dies with its object.
			if (TakeTimelineTask *owner = shared->owner)
				QMetaObject::invokeMethod(owner, [owner]() { owner->deliver(); }, Qt::QueuedConnection);
		});
}

TakeTimelineTask::~TakeTimelineTask()
{
	{
		std::lock_guard<std::mutex> hold(shared->lock);
		shared->owner = nullptr;
	}
	// Outside the lock, which the writer needs to store its result: holding it here would keep the
	// writer from ending while this waits.
	worker.reset();
}

bool TakeTimelineTask::finishWithin(int timeoutMs)
{
	if (!worker->waitFor(timeoutMs))
		return false;
	deliver();
	return true;
}

void TakeTimelineTask::deliver()
{
	if (delivered)
		return;
	delivered = true;
	TimelineWriteResult result;
	{
		std::lock_guard<std::mutex> hold(shared->lock);
		result = shared->result;
	}
	reportBack(result);
	deleteLater();
}
