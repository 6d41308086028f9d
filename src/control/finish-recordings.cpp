// SPDX-License-Identifier: GPL-2.0-or-later
// The finalisation pass: for every clip whose output stopped (or that did
// not stop in time), decide what became of it and tell the target.
#include "recording-controller.hpp"

#include "engine/clip-recording.hpp"
#include "files/module-text.hpp"

#include <obs.h>

#include <QDir>

#include <algorithm>

namespace {

constexpr int64_t lateWatchNs = 60'000'000'000;

enum class Outcome { Saved, Discarded, Failed };

struct Decision {
	Outcome outcome;
	QString failure;
};

Decision decide(RecordingTarget &target, bool timedOut)
{
	ClipRecording &clip = *target.clipRecording;
	const QString stopError = clip.stopErrorText();
	if (timedOut)
		return {Outcome::Failed, moduleText("Error.FinishTimeout")};
	if (!stopError.isEmpty())
		return {Outcome::Failed, stopError};
	if (!target.stopping)
		return {Outcome::Failed, moduleText("Error.StoppedUnconfirmed")};
	if (clip.hasWrittenVideo()) {
		QString error;
		if (clip.moveIntoPlace(&error))
			return {Outcome::Saved, QString()};
		return {Outcome::Failed, error};
	}
	if (clip.discardRecording())
		return {Outcome::Discarded, QString()};
	return {Outcome::Failed, moduleText("Error.DiscardFailed")};
}

} // namespace

void RecordingController::recordSaved(RecordingTarget &target)
{
	const ClipRecording &clip = *target.clipRecording;
	if (!target.fromEarlierRun)
		savedInRun++;
	target.attention = false;
	target.failure.clear();
	target.filePath = clip.savedPath();
	blog(LOG_INFO, "[Tandrel] Saved %s", QDir::toNativeSeparators(target.filePath).toUtf8().constData());
	target.status = moduleText("State.Saved");
	const QString notes = clip.recordingNotes();
	if (notes.isEmpty())
		return;
	target.status += QLatin1Char('\n') + notes;
	blog(LOG_WARNING, "[Tandrel] %s: %s", target.filePath.toUtf8().constData(), notes.toUtf8().constData());
}

// `stillRunning`: the output has not stopped. It keeps running while it is
// watched (watchLateClip), since stopping it now would cut off the data its
// writer still holds.
void RecordingController::recordFailure(RecordingTarget &target, const QString &failure, bool stillRunning)
{
	target.attention = true;
	if (target.inBackground && !target.fromEarlierRun)
		unlistedAttentionCount++;
	// A writer that failed may still hold data in its buffers; stop it first,
	// so the user is sent to whatever it leaves behind.
	ClipRecording &clip = *target.clipRecording;
	if (!stillRunning)
		clip.detachOutput();
	clip.recordOutcome(TakeOutcome::NeedsAttention);
	// A running writer may not have flushed anything yet; the file it
	// writes is still the one to check.
	target.filePath = !stillRunning ? clip.reviewPath() : clip.isHls ? clip.workingFolder : clip.workingFile;
	target.status = failure;
	target.failure = failure;
	if (!target.filePath.isEmpty())
		target.status += QLatin1Char('\n') +
				 moduleText("Target.CheckWorkingFile").arg(QDir::toNativeSeparators(target.filePath));
	blog(LOG_WARNING, "[Tandrel] %s", target.status.toUtf8().constData());
}

bool RecordingController::finishStoppedRecordings(bool withTimeout)
{
	const int64_t now = host().now();
	bool pending = false;
	for (auto &[uuid, target] : targetRecords)
		pending |= finishTarget(target, withTimeout, now);
	for (RecordingTarget &target : offDashboardTargets)
		pending |= finishTarget(target, withTimeout, now);
	offDashboardTargets.erase(
		std::remove_if(offDashboardTargets.begin(), offDashboardTargets.end(),
			       [](const RecordingTarget &target) { return !target.clipRecording && !target.lateClip; }),
		offDashboardTargets.end());
	if (pendingTake && !watchingLateClips())
		writePendingTake();
	return pending;
}

// True while the target's clip is still finishing.
bool RecordingController::finishTarget(RecordingTarget &target, bool withTimeout, int64_t now)
{
	if (target.lateClip)
		watchLateClip(target, now);
	if (!target.clipRecording)
		return false;
	ClipRecording &clip = *target.clipRecording;
	// A stop seen after the limit (a pass held up on a busy machine) is
	// still a stop: only an output not stopped by then timed out.
	const bool stopped = clip.hasStopped();
	const bool timedOut =
		!stopped && withTimeout && target.stopping && now - target.stopRequestedAt > finishTimeoutNs;
	if (!stopped && !timedOut)
		return true;
	target.skippedFrames += clip.canvasSkippedFrames();
	target.recordedSeconds = clip.writtenSeconds();

	const Decision decision = decide(target, timedOut);
	target.saved = decision.outcome == Outcome::Saved;
	switch (decision.outcome) {
	case Outcome::Saved:
		recordSaved(target);
		recordTakeClip(target, true);
		break;
	case Outcome::Discarded:
		if (!target.fromEarlierRun)
			notWrittenCount++;
		target.filePath.clear();
		target.status = moduleText("Target.NotWritten");
		break;
	case Outcome::Failed:
		recordFailure(target, decision.failure, timedOut);
		recordTakeClip(target, false);
		break;
	}
	if (!target.fromEarlierRun && decision.outcome != Outcome::Discarded)
		finishedClips.push_back({target.uuid, target.name, target.filePath,
					 target.saved               ? QString()
					 : target.failure.isEmpty() ? target.status
								    : target.failure,
					 target.saved});
	if (!target.fromEarlierRun)
		runSentBytes += clip.bytesSentSoFar();
	if (timedOut) {
		target.lateClip = std::move(target.clipRecording);
		target.lateWatchUntil = now + lateWatchNs;
	}
	target.clipRecording.reset();
	target.stopping = false;
	return false;
}

// An output that stops within the watch is finalised after all, as if it
// had stopped in time; one that does not is stopped and its working file
// stays where the card says.
void RecordingController::watchLateClip(RecordingTarget &target, int64_t now)
{
	if (target.lateClip->hasStopped()) {
		target.clipRecording = std::move(target.lateClip);
		target.stopping = true;
		// The summary the run ended with counted this clip as not saved.
		finishTarget(target, false, now);
		if (target.saved && runState.isIdle() && resultIsRunSummary)
			showResult(finishedRunSummary(), true);
		return;
	}
	if (now < target.lateWatchUntil)
		return;
	blog(LOG_WARNING,
	     "[Tandrel] %s: The output did not stop in a further minute either; stopped it. Check the working file at "
	     "%s",
	     target.name.toUtf8().constData(), QDir::toNativeSeparators(target.filePath).toUtf8().constData());
	target.lateClip.reset();
}

QString RecordingController::finishedRunSummary() const
{
	QString summary =
		(savedInRun == 1 ? moduleText("Status.FileSaved") : moduleText("Status.FilesSaved")).arg(savedInRun);
	if (notWrittenCount != 0)
		summary += QLatin1Char(' ') + moduleText("Status.NotWritten").arg(notWrittenCount);
	if (unlistedAttentionCount != 0)
		summary += QLatin1Char(' ') + moduleText("Status.UnlistedAttention").arg(unlistedAttentionCount);
	return summary;
}
