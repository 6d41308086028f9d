// The controller's periodic pass and the operations that end a run.
#include "ui/dock.hpp"

#include "files/output-folder.hpp"

#include <obs.h>

#include "engine/clip-recording.hpp"

// Checked once per run: only the first clip of a run touches the disk.
bool Dock::checkOutputFolder()
{
	if (outputFolderVerified)
		return true;
	QString message;
	if (checkOutputFolderUsable(outputFolder, &message)) {
		outputFolderVerified = true;
		return true;
	}
	resultText = message;
	blog(LOG_WARNING, "[Tandrel] %s", message.toUtf8().constData());
	refreshDashboard();
	return false;
}

void Dock::updateRecordings()
{
	if (!loaded)
		return;
	if (isVisible() || recording)
		refreshAvailableItems();
	refreshDashboard();
}

void Dock::stopRecordings()
{
	if (!recording)
		return;
	recording = false;
	finishing = true;
	tiedToObs = false;
	paused = false;
	const int64_t now = monotonicNow();
	for (auto &[uuid, target] : targets) {
		target.heldSource.release();
		if (target.clipRecording && !target.stopping) {
			target.stopping = true;
			target.stopRequestedAt = now;
			target.clipRecording->requestStop();
		}
	}
	refreshDashboard();
}

void Dock::shutdownRecordings()
{
	startAfterFinishing = false;
	stopRecordings();
	targets.clear();
	finishing = false;
}
