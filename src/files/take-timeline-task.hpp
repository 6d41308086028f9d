// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "take-timeline.hpp"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

// What writing a take's timeline came to.
struct TimelineWriteResult {
	bool written = false;
	TimelineFiles files;
	QString errorText;
};

// Writes a take's timeline on a thread of its own, so that the user
// interface never waits for the disk. `done` runs on that thread when the
// files are written (or not); the task then deletes itself on the thread of
// `parent`, whose end waits for the writer.
class TakeTimelineTask : public QObject {
public:
	using Done = std::function<void(const TimelineWriteResult &)>;

	TakeTimelineTask(TakeTimeline take, QString outputFolder, Done done, QObject *parent);
	~TakeTimelineTask() override;
	TakeTimelineTask(const TakeTimelineTask &) = delete;
	TakeTimelineTask &operator=(const TakeTimelineTask &) = delete;

private:
	Done reportBack;
	std::unique_ptr<QThread> worker;
};
