// SPDX-License-Identifier: GPL-2.0-or-later
// The dashboard as one value: each card's state, detail, file name, time
// and patterns, the run's counters and the status line. Worked out here
// once for the dock, the remote's status and its events alike.
#include "recording-controller.hpp"

#include "engine/clip-recording.hpp"
#include "text/module-text.hpp"

namespace {

void count(TargetState state, RunView &run)
{
	switch (state) {
	case TargetState::NoNewVideo:
		run.noNewVideo++;
		break;
	case TargetState::Recording:
		run.recording++;
		break;
	case TargetState::NeedsAttention:
		run.attention++;
		break;
	case TargetState::Starting:
	case TargetState::Restarting:
	case TargetState::Waiting:
		run.waiting++;
		break;
	case TargetState::Selected:
	case TargetState::Paused:
	case TargetState::Finishing:
	case TargetState::Saved:
	case TargetState::Stopped:
		break;
	}
}

// Each note is a sentence of its own after the ones before it.
void addNote(QString &notes, const QString &note)
{
	notes += QLatin1Char(' ') + note;
}

QString notesFor(const RunView &run)
{
	QString notes;
	if (run.waiting != 0)
		addNote(notes, moduleText("Status.Waiting").arg(run.waiting));
	if (run.noNewVideo != 0)
		addNote(notes, moduleText("Status.NoNewVideo").arg(run.noNewVideo));
	if (run.attention == 1)
		addNote(notes, moduleText("Status.AttentionOne"));
	else if (run.attention != 0)
		addNote(notes, moduleText("Status.Attention").arg(run.attention));
	if (run.skippedFrames != 0)
		addNote(notes, skippedFramesNote(run.skippedFrames));
	return notes;
}

} // namespace

QString skippedFramesNote(uint64_t count)
{
	return (count == 1 ? moduleText("Status.SkippedFrame") : moduleText("Status.SkippedFrames")).arg(count);
}

bool skippedFramesNeedAttention(uint64_t skipped, uint64_t frames)
{
	return skipped != 0 && skipped * 100 > frames;
}

const RecordingTarget *RecordingController::target(const QString &uuid) const
{
	const auto found = targetRecords.find(uuid);
	return found == targetRecords.end() ? nullptr : &found->second;
}

DashboardSnapshot RecordingController::snapshot() const
{
	DashboardSnapshot shown;
	shown.defaultPattern = runState.isRecording() ? activeRunPattern : effectiveDefaultPattern();
	RunView &run = shown.run;
	run.phase = runState.phase();
	run.paused = runState.isPaused();
	run.tiedToObs = runState.isTiedToObs();
	run.number = runCounter;
	const int64_t now = host().now();
	for (const DashboardItem &item : dashboardEntries()) {
		CardView card;
		card.item = item;
		card.selected = selection.contains(item.uuid);
		run.selected += card.selected ? 1 : 0;
		card.nextPattern = overrides.value(item.uuid, shown.defaultPattern);
		card.options = cardOptions.value(item.uuid);
		uint32_t nextClip = 1;
		if (const RecordingTarget *record = target(item.uuid)) {
			const ClipRecording *clip = record->life.clip();
			// A stopped clip's canvas counts frames its file never had,
			// and goes before its file is finished.
			const ClipRecording::FrameCounts counts =
				clip ? clip->frameCounts() : ClipRecording::FrameCounts{};
			card.skippedFrames = record->skippedFrames + counts.skipped;
			card.frames = record->frames + counts.total;
			card.filePath = record->filePath;
			card.elapsedSeconds = clip ? clip->writtenSeconds() : record->recordedSeconds;
			nextClip = runState.isRecording() ? uint32_t(record->clipCount) + 1 : 1;
			ShownState derived = deriveTargetState(record, card.selected, runState.isRecording(),
							       runState.isPaused(), now);
			card.state = derived.state;
			card.detail = std::move(derived.detail);
			count(card.state, run);
			run.skippedFrames += card.skippedFrames;
			card.shownPattern = record->patternUsed;
		}
		card.fileName = card.filePath.isEmpty() ? nextFileName(item, card.nextPattern, nextClip)
							: displayFileName(card.filePath);
		if (card.filePath.isEmpty() || card.shownPattern.isEmpty())
			card.shownPattern = card.nextPattern;
		shown.cards.push_back(std::move(card));
	}
	run.statusLine = statusLine(notesFor(run));
	if (runState.isRecording()) {
		run.freeSpace = freeSpaceText(freeSpaceWatch);
		run.freeSpaceLow = freeSpaceWatch.isLow();
	}
	return shown;
}

// During a run a card's next clip belongs to that run: its take number,
// start time and scene, not those the next run would have.
QString RecordingController::nextFileName(const DashboardItem &item, const QString &pattern, uint32_t clipNumber) const
{
	if (runState.isRecording())
		return composeFileName(expandNamingPattern(pattern, runContext(item, int32_t(clipNumber))),
				       chosenFileType());
	return exampleFileName(item, pattern, clipNumber);
}

QString RecordingController::exampleFileName(const DashboardItem &item, const QString &pattern,
					     uint32_t clipNumber) const
{
	NamingContext context = exampleContext;
	context.sourceName = item.name;
	context.sceneName = item.isScene ? item.name : exampleContext.sceneName;
	context.sessionNumber = uint32_t(runCounter) + 1;
	context.clipNumber = clipNumber;
	context.isScene = item.isScene;
	return composeFileName(expandNamingPattern(pattern, context), chosenFileType());
}

DashboardItem RecordingController::exampleItem() const
{
	for (const DashboardItem &item : offeredItems) {
		if (selection.contains(item.uuid))
			return item;
	}
	return {QString(), moduleText("Naming.ExampleScene"), moduleText("Item.Scene"), true};
}

// The examples between runs are made with the time, scene and collection of
// when the naming last changed, as a run started then would have them.
void RecordingController::refreshNamingExamples()
{
	exampleContext = NamingContext();
	exampleContext.startedAt = QDateTime::currentDateTime();
	exampleContext.sceneName = loaded ? host().currentSceneName() : moduleText("Naming.ExampleScene");
	exampleContext.collectionName =
		loaded ? host().currentCollectionName() : moduleText("Naming.ExampleCollection");
	Q_EMIT namingChanged();
}
