// SPDX-License-Identifier: GPL-2.0-or-later
// The finalisation pass: for every clip whose output stopped (or that did
// not stop in time), decide what became of it and tell the target.
#include "recording-controller.hpp"

#include "engine/clip-recording.hpp"
#include "text/module-text.hpp"

#include <obs.h>

#include <QDir>

#include <algorithm>
#include <optional>

namespace {

constexpr int64_t lateWatchNs = 60'000'000'000;

struct Decision {
	ClipOutcome outcome;
	QString failureReason;
};

// `confirmed`: the clip was asked to stop; one that stopped by itself failed.
// Nothing while the clip's file step still runs.
std::optional<Decision> decide(ClipRecording &clip, bool confirmed, bool timedOut)
{
	const QString stopError = clip.stopErrorText();
	if (timedOut)
		return Decision{ClipOutcome::Failed, moduleText("Error.FinishTimeout")};
	if (!stopError.isEmpty())
		return Decision{ClipOutcome::Failed, stopError};
	if (!confirmed)
		return Decision{ClipOutcome::Failed, moduleText("Error.StoppedUnconfirmed")};
	QString error;
	switch (clip.fileStep(&error)) {
	case ClipRecording::FileStep::Pending:
		return std::nullopt;
	case ClipRecording::FileStep::Saved:
		return Decision{ClipOutcome::Saved, QString()};
	case ClipRecording::FileStep::Discarded:
		return Decision{ClipOutcome::Stopped, QString()};
	case ClipRecording::FileStep::Failed:
		break;
	}
	return Decision{ClipOutcome::Failed, error};
}

} // namespace

void RecordingController::recordSaved(RecordingTarget &target, const ClipRecording &clip)
{
	if (!target.fromEarlierRun)
		savedInRun++;
	target.failureReason.clear();
	// The file step logged the save with these figures as it moved the file.
	target.filePath = clip.savedPath();
	target.detail = moduleText("State.Saved");
	const QString notes = clip.recordingNotes();
	if (notes.isEmpty())
		return;
	target.detail += QLatin1Char('\n') + notes;
	blog(LOG_WARNING, "[Tandrel] %s: %s", target.filePath.toUtf8().constData(), notes.toUtf8().constData());
}

// `stillRunning`: the output has not stopped. It keeps running while it is
// watched (watchLateClip), since stopping it now would cut off the data its
// writer still holds.
void RecordingController::recordFailure(RecordingTarget &target, ClipRecording &clip, const QString &failureReason,
					bool stillRunning)
{
	if (target.inBackground && !target.fromEarlierRun)
		unlistedAttentionCount++;
	// A writer that failed may still hold data in its buffers; stop it first,
	// so the user is sent to whatever it leaves behind.
	if (!stillRunning)
		clip.detachOutput();
	clip.recordOutcome(TakeOutcome::NeedsAttention);
	// A running writer may not have flushed anything yet; the file it
	// writes is still the one to check.
	target.filePath = !stillRunning ? clip.reviewPath() : clip.isHls ? clip.workingFolder : clip.workingFile;
	target.detail = failureReason;
	target.failureReason = failureReason;
	if (!target.filePath.isEmpty())
		target.detail += QLatin1Char('\n') +
				 moduleText("Target.CheckWorkingFile").arg(QDir::toNativeSeparators(target.filePath));
	// On one line, with the target's name: a log posted for support says
	// which take needs attention and where it is, also when it has no file.
	QString line = target.detail;
	line.replace(QLatin1Char('\n'), QLatin1Char(' '));
	blog(LOG_WARNING, "[Tandrel] %s: %s", target.name.toUtf8().constData(), line.toUtf8().constData());
}

bool RecordingController::finishStoppedRecordings(bool withTimeout)
{
	const int64_t now = host().now();
	bool pending = false;
	for (auto &[uuid, target] : targetRecords)
		pending |= finishTarget(target, withTimeout, now);
	for (RecordingTarget &target : offDashboardTargets)
		pending |= finishTarget(target, withTimeout, now);
	offDashboardTargets.erase(std::remove_if(offDashboardTargets.begin(), offDashboardTargets.end(),
						 [](const RecordingTarget &target) {
							 return !target.life.clip() && !target.life.lateClip();
						 }),
				  offDashboardTargets.end());
	if (pendingTake && !watchingLateClips())
		writePendingTake();
	return pending;
}

// True while the target's clip is still finishing. A late clip is one the
// finishing gave up on: the run's report has named it as failed already.
bool RecordingController::finishTarget(RecordingTarget &target, bool withTimeout, int64_t now)
{
	if (target.life.lateClip())
		watchLateClip(target, now);
	ClipRecording *clip = target.life.clip();
	if (!clip)
		return false;
	const bool late = target.life.finishesLateClip();
	// A stop seen after the limit (a pass held up on a busy machine) is
	// still a stop: only an output not stopped by then timed out.
	const bool stopping = target.life.isStopping();
	const bool stopped = clip->hasStopped();
	const bool timedOut =
		!stopped && withTimeout && stopping && now - target.life.stopRequestedAt() > finishTimeoutNs;
	if (!stopped && !timedOut)
		return true;
	const ClipRecording::FrameCounts counts = clip->frameCountsAtStop();
	FrameRate rate;
	if (!timedOut && clip->timecodeStepPending(timecodeOf(target, *clip, &rate), rate))
		return true;
	const std::optional<Decision> decided = decide(*clip, stopping, timedOut);
	if (!decided)
		return true;
	const Decision &decision = *decided;
	const uint32_t skipped = counts.skipped;
	const uint32_t frames = counts.total;
	target.skippedFrames += skipped;
	target.frames += frames;
	target.recordedSeconds = clip->writtenSeconds();

	switch (decision.outcome) {
	case ClipOutcome::Saved:
		recordSaved(target, *clip);
		recordTakeClip(target, *clip, target.filePath, true);
		break;
	case ClipOutcome::Stopped:
		if (!target.fromEarlierRun)
			notWrittenCount++;
		target.filePath.clear();
		target.detail = moduleText("Target.NotWritten");
		break;
	case ClipOutcome::Failed:
		recordFailure(target, *clip, decision.failureReason, timedOut);
		recordTakeClip(target, *clip, target.filePath, false);
		break;
	}
	const bool saved = decision.outcome == ClipOutcome::Saved;
	if (late && saved)
		Q_EMIT clipSaved({target.uuid, target.name, target.filePath, QString(), ClipEnd::Saved});
	else if (!late && !target.fromEarlierRun && decision.outcome != ClipOutcome::Stopped)
		finishedClips.push_back({target.uuid, target.name, target.filePath,
					 saved ? QString() : target.failureReason,
					 saved ? ClipEnd::Saved : ClipEnd::Failed, frames, skipped});
	if (!target.fromEarlierRun)
		runSentBytes += clip->bytesSentSoFar();
	target.life.end(decision.outcome, timedOut ? now + lateWatchNs : 0);
	// The summary the run ended with counted a late clip as not saved.
	if (late && saved && runState.isIdle() && resultIsRunSummary)
		showResult(runSummaryLine(), true);
	return false;
}

// An output that stops within the watch is finalised after all, as if it
// had stopped in time; one that does not is stopped and its working file
// stays where the card says.
void RecordingController::watchLateClip(RecordingTarget &target, int64_t now)
{
	ClipRecording &late = *target.life.lateClip();
	if (late.hasStopped()) {
		// The target may record a clip of its own again meanwhile (taken
		// off and added back): the late clip's file is saved all the same,
		// and the card goes on showing the clip that records. Otherwise it
		// is the target's clip again, which the caller finishes.
		if (!target.life.resumeLateClip())
			finishLateClipAlone(target);
		return;
	}
	if (now < target.life.lateWatchUntil())
		return;
	blog(LOG_WARNING,
	     "[Tandrel] %s: The output did not stop in a further minute either; stopped it. Check the working file at "
	     "%s",
	     target.name.toUtf8().constData(), QDir::toNativeSeparators(target.filePath).toUtf8().constData());
	target.life.dropLateClip();
}

void RecordingController::finishLateClipAlone(RecordingTarget &target)
{
	const std::optional<Decision> decided = decide(*target.life.lateClip(), true, false);
	if (!decided)
		return;
	const Decision &decision = *decided;
	std::unique_ptr<ClipRecording> late = target.life.dropLateClip();
	if (decision.outcome == ClipOutcome::Saved) {
		if (!target.fromEarlierRun)
			savedInRun++;
		recordTakeClip(target, *late, late->savedPath(), true);
		Q_EMIT clipSaved({target.uuid, target.name, late->savedPath(), QString(), ClipEnd::Saved});
		return;
	}
	late->detachOutput();
	late->recordOutcome(TakeOutcome::NeedsAttention);
	blog(LOG_WARNING, "[Tandrel] %s: %s Check the working file at %s", target.name.toUtf8().constData(),
	     decision.failureReason.toUtf8().constData(),
	     QDir::toNativeSeparators(late->reviewPath()).toUtf8().constData());
}

// The status line after a run: its summary, and what went wrong with its
// timeline.
QString RecordingController::runSummaryLine() const
{
	const QString summary = finishedRunSummary();
	return runTimelineError.isEmpty() ? summary : summary + QLatin1Char(' ') + runTimelineError;
}

QString RecordingController::finishedRunSummary() const
{
	QString summary =
		(savedInRun == 1 ? moduleText("Status.FileSaved") : moduleText("Status.FilesSaved")).arg(savedInRun);
	if (notWrittenCount != 0)
		summary += QLatin1Char(' ') + moduleText("Status.NotWritten").arg(notWrittenCount);
	if (unlistedAttentionCount != 0)
		summary += QLatin1Char(' ') + moduleText("Status.UnlistedAttention").arg(unlistedAttentionCount);
	// OBS's own render lag over the take, one figure for all of OBS.
	if (runLaggedFrames != 0)
		summary += QLatin1Char(' ') +
			   (runLaggedFrames == 1 ? moduleText("Status.LaggedFrame") : moduleText("Status.LaggedFrames"))
				   .arg(runLaggedFrames);
	return summary;
}
