// SPDX-License-Identifier: GPL-2.0-or-later
// The finalisation pass: for every clip whose output stopped (or that did
// not stop in time), decide what became of it and tell the target.
#include "ui/dock.hpp"

#include "engine/clip-recording.hpp"
#include "files/module-text.hpp"

#include <obs.h>

#include <QDir>

namespace {

constexpr int64_t stopTimeoutNs = 5'000'000'000;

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

void Dock::recordSaved(RecordingTarget &target)
{
	const ClipRecording &clip = *target.clipRecording;
	savedCount++;
	target.filePath = clip.savedPath();
	blog(LOG_INFO, "[Tandrel] Saved %s", QDir::toNativeSeparators(target.filePath).toUtf8().constData());
	target.status = moduleText("State.Saved");
	const QString notes = clip.recordingNotes();
	if (notes.isEmpty())
		return;
	target.status += QLatin1Char('\n') + notes;
	blog(LOG_WARNING, "[Tandrel] %s: %s", target.filePath.toUtf8().constData(), notes.toUtf8().constData());
}

void Dock::recordFailure(RecordingTarget &target, const QString &failure)
{
	target.attention = true;
	// A writer that never stopped may still hold data in its buffers; stop it
	// first, so the user is sent to whatever it leaves behind.
	target.clipRecording->detachOutput();
	target.clipRecording->recordOutcome(TakeOutcome::NeedsAttention);
	target.filePath = target.clipRecording->reviewPath();
	target.status = failure;
	if (!target.filePath.isEmpty())
		target.status += QLatin1Char('\n') +
				 moduleText("Target.CheckWorkingFile").arg(QDir::toNativeSeparators(target.filePath));
	blog(LOG_WARNING, "[Tandrel] %s", target.status.toUtf8().constData());
}

bool Dock::finishStoppedRecordings(bool withTimeout)
{
	const int64_t now = monotonicNow();
	bool pending = false;
	for (auto &[uuid, target] : targets) {
		if (!target.clipRecording)
			continue;
		ClipRecording &clip = *target.clipRecording;
		// A stop seen after the limit (a pass held up on a busy machine)
		// is still a stop: only an output not stopped by then timed out.
		const bool stopped = clip.hasStopped();
		const bool timedOut =
			!stopped && withTimeout && target.stopping && now - target.stopRequestedAt > stopTimeoutNs;
		if (!stopped && !timedOut) {
			pending = true;
			continue;
		}
		target.skippedFrames += clip.canvasSkippedFrames();
		target.recordedSeconds = clip.writtenSeconds();

		const Decision decision = decide(target, timedOut);
		target.saved = decision.outcome == Outcome::Saved;
		switch (decision.outcome) {
		case Outcome::Saved:
			recordSaved(target);
			break;
		case Outcome::Discarded:
			notWrittenCount++;
			target.filePath.clear();
			target.status = moduleText("Target.NotWritten");
			break;
		case Outcome::Failed:
			recordFailure(target, decision.failure);
			break;
		}
		target.clipRecording.reset();
		target.stopping = false;
	}
	return pending;
}
