// The controller's periodic pass and the operations that end a run.
#include "../ui/dock.hpp"

#include <QThread>

#include <chrono>

namespace {

int64_t monotonicNow()
{
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

} // namespace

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
