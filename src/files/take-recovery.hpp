// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Saving the takes of an OBS that ended without finishing them (a crash, a
// kill, a power cut): every working folder whose take has no outcome and
// whose lock marker no running process holds is moved to the name its clip
// reserved, or the next free one after it.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QThread;

struct RecoveredTake {
	QString targetName;
	// Recovered: the saved file (an HLS take's playlist). Not recovered:
	// the working file left for the user to check.
	QString path;
};

struct TakeRecoveryReport {
	std::vector<RecoveredTake> recovered;
	std::vector<RecoveredTake> unrecovered;

	bool isEmpty() const { return recovered.empty() && unrecovered.empty(); }
};

// Looks in each folder (duplicates and folders that do not exist are
// skipped). A take that holds no video is removed like the finalisation
// discards one; one whose video cannot be played as it is (a standard MP4
// or MOV without its index) stays in its working folder, is reported and
// marked so that it is reported once. Stale lock markers and abandoned empty
// working folders go. Takes another running OBS holds are never touched.
// File work only: safe on any thread.
TakeRecoveryReport recoverTakes(const QStringList &outputFolders);

// The dock's status line for the report; empty when nothing was found.
QString takeRecoveryStatusLine(const TakeRecoveryReport &report);

// One log line per take.
void logTakeRecovery(const TakeRecoveryReport &report);

// recoverTakes() on a thread of its own; `done` is called with the report
// on the thread that created the task, which then deletes itself. A task
// destroyed before (with its parent) waits for the file work and calls
// nothing.
class TakeRecoveryTask : public QObject {
public:
	using Done = std::function<void(const TakeRecoveryReport &)>;

	TakeRecoveryTask(const QStringList &outputFolders, Done done, QObject *parent);
	~TakeRecoveryTask() override;
	TakeRecoveryTask(const TakeRecoveryTask &) = delete;
	TakeRecoveryTask &operator=(const TakeRecoveryTask &) = delete;

private:
	Done reportBack;
	std::unique_ptr<QThread> worker;
};
