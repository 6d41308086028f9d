// SPDX-License-Identifier: GPL-2.0-or-later
// Once a scene collection has loaded: the takes an OBS that ended before its
// clips did left in the collection's output folders are saved off the
// user-interface thread and reported on it. The folders are the one set now
// and those of the last runs, which the collection's save data remembers.
#include "recording-controller.hpp"

#include "saved-state.hpp"
#include "files/take-recovery.hpp"

#include <obs.h>

#include <QDir>
#include <QPointer>

void RecordingController::recoverUnfinishedTakes()
{
	// One search at a time: OBS loads a collection with more than one event,
	// and two searches at once would each report a share of the takes.
	if (recoveryRunning) {
		recoverAgain = true;
		return;
	}
	recoveryRunning = true;
	QStringList folders = recentRunFolders;
	folders.prepend(QDir::fromNativeSeparators(currentSettings.folder.trimmed()));
	// The search may be held by a disk that does not answer: the task is
	// owned by no one whose end would wait for it (OBS closing), and it
	// reports only to a controller still there.
	const QPointer<RecordingController> controller(this);
	new TakeRecoveryTask(
		folders,
		[controller](const TakeRecoveryReport &report) {
			if (controller)
				controller->reportRecovery(report);
		},
		nullptr);
}

void RecordingController::reportRecovery(const TakeRecoveryReport &report)
{
	recoveryRunning = false;
	logTakeRecovery(report);
	const QString line = takeRecoveryStatusLine(report);
	// A run begun meanwhile has a status line of its own; the log still
	// names every take.
	if (!line.isEmpty() && runState.isIdle()) {
		showResult(line);
		publishDashboard();
	}
	// Asked for again while searching (another collection's folders, say):
	// once more, after this one.
	if (recoverAgain) {
		recoverAgain = false;
		recoverUnfinishedTakes();
	}
}

void RecordingController::rememberRunFolder()
{
	if (runOutputFolder.isEmpty() || QDir::isRelativePath(runOutputFolder))
		return;
	recentRunFolders.removeAll(runOutputFolder);
	recentRunFolders.prepend(runOutputFolder);
	recentRunFolders = recentRunFolders.mid(0, maxRunFolders);
}
