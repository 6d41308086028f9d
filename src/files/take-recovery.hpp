// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Saving the takes of an OBS that ended without finishing them (a crash, a
// kill, a power cut): every working folder whose take has no outcome and
// whose lock marker no running process holds is moved to the name its clip
// reserved, or the next free one after it.

#include "bounded-worker.hpp"
#include "take-manifest.hpp"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct RecoveredTake {
	QString targetName;
	// Recovered: the saved file (an HLS take's playlist). Not recovered:
	// the working file left for the user to check.
	QString path;
	// Not recovered because it could not be read: the system's words.
	// Empty for a take that was read and cannot be played as it is.
	QString readError;
	// Its run's number and, for a take its OBS let go of at its exit or a
	// profile switch, when; Nowhere after a crash.
	uint32_t runNumber = 0;
	TakeLeftAt leftAt = TakeLeftAt::Nowhere;
};

// A working folder the recovery did not touch, and why.
struct LeftTake {
	QString workingFolder;
	QString reason;
};

struct TakeRecoveryReport {
	std::vector<RecoveredTake> recovered;
	std::vector<RecoveredTake> unrecovered;
	// Logged only: the takes of a running OBS are among them.
	std::vector<LeftTake> leftAlone;

	bool isEmpty() const { return recovered.empty() && unrecovered.empty(); }
};

// Looks in each folder (duplicates and folders that do not exist are
// skipped). A take read to its end that holds no video is removed like the
// finalisation discards one; one that could not be read stays as it is and
// is reported with the reason, at every search until it can be read; one
// whose video cannot be played as it is (a standard MP4 or MOV without its
// index) stays in its working folder, is reported and marked so that it is
// reported once. An HLS take whose move was cut short is moved on to where
// it was going. Stale lock markers, abandoned empty working folders and
// abandoned partial timeline files go, and so does the copy a timecode step
// cut short left in a working folder (start-timecode.hpp). Takes another
// running OBS holds, working folders of another user and manifests whose
// names would lead out of the folder are never touched. File work only: safe on any thread.
TakeRecoveryReport recoverTakes(const QStringList &outputFolders);

// The dock's status line for the report; empty when nothing was found.
// Takes recovered after a crash and those an exit or a profile switch left
// (by run) are told apart.
QString takeRecoveryStatusLine(const TakeRecoveryReport &report);

// One log line per take, those left alone included.
void logTakeRecovery(const TakeRecoveryReport &report);

// recoverTakes() on a thread of its own; `done` is called with the report
// on the thread that created the task, which then deletes itself. A task
// destroyed before (with its parent) calls nothing and waits for the file
// work only up to BoundedWorker's bound: a folder on a disk that stopped
// answering must not hold OBS's user-interface thread.
class TakeRecoveryTask : public QObject {
public:
	using Done = std::function<void(const TakeRecoveryReport &)>;

	TakeRecoveryTask(const QStringList &outputFolders, Done done, QObject *parent);
	~TakeRecoveryTask() override;
	TakeRecoveryTask(const TakeRecoveryTask &) = delete;
	TakeRecoveryTask &operator=(const TakeRecoveryTask &) = delete;

private:
	// What the search's thread shares with the task.
	struct Shared {
		std::mutex lock;
		TakeRecoveryTask *owner = nullptr;
	};

	Done reportBack;
	std::shared_ptr<Shared> shared;
	std::unique_ptr<BoundedWorker> worker;
};
