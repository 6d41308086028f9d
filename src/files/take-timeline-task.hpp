// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "bounded-worker.hpp"
#include "take-timeline.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// What writing a take's timeline came to.
struct TimelineWriteResult {
	bool written = false;
	TimelineFiles files;
	QString errorText;
};

// Writes a take's timeline on a thread of its own, so that the user
// interface never waits for the disk. `done` runs on the thread of `parent`
// once the files are written (or not), and the task then deletes itself.
// A task destroyed before (with its parent) calls nothing, and waits for
// the writer only up to BoundedWorker's bound.
class TakeTimelineTask : public QObject {
public:
	using Done = std::function<void(const TimelineWriteResult &)>;

	TakeTimelineTask(TakeTimeline take, QString outputFolder, Done done, QObject *parent);
	~TakeTimelineTask() override;
	TakeTimelineTask(const TakeTimelineTask &) = delete;
	TakeTimelineTask &operator=(const TakeTimelineTask &) = delete;

	// For an owner that cannot run its events any more (OBS closing): waits
	// up to `timeoutMs` for the write, and when it ended calls `done` now,
	// on this thread. False when the write goes on.
	bool finishWithin(int timeoutMs);

private:
	// What the writer's thread shares with the task.
	struct Shared {
		std::mutex lock;
		TakeTimelineTask *owner = nullptr;
		TimelineWriteResult result;
	};
	void deliver();

	Done reportBack;
	bool delivered = false;
	std::shared_ptr<Shared> shared;
	std::unique_ptr<BoundedWorker> worker;
};
