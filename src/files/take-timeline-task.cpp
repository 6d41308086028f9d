// SPDX-License-Identifier: GPL-2.0-or-later
#include "take-timeline-task.hpp"

TakeTimelineTask::TakeTimelineTask(TakeTimeline take, QString outputFolder, Done done, QObject *parent)
    : QObject(parent), reportBack(std::move(done))
{
	worker.reset(QThread::create([this, take = std::move(take), outputFolder = std::move(outputFolder)]() {
		TimelineWriteResult result;
		result.written = writeTakeTimeline(take, outputFolder, &result.files, &result.errorText);
		// Here, not on the owner's thread: an owner closing with OBS
		// waits for this thread but runs no events any more.
		reportBack(result);
		// Queued to this object's thread; dropped if the object goes first.
		QMetaObject::invokeMethod(this, [this]() { deleteLater(); }, Qt::QueuedConnection);
	}));
	worker->start();
}

TakeTimelineTask::~TakeTimelineTask()
{
	worker->wait();
}
