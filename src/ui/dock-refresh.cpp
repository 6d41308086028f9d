// SPDX-License-Identifier: GPL-2.0-or-later
// Brings the Start button, the entries, the counters and the status line up
// to date from the members; changes no recording state.
#include "dock.hpp"

#include "control/target-state.hpp"
#include "engine/clip-recording.hpp"
#include "files/module-text.hpp"
#include "recording-card.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

struct DashboardCounters {
	int32_t selected = 0;
	int32_t recording = 0;
	int32_t waiting = 0;
	int32_t noVideo = 0;
	int32_t attention = 0;
	uint64_t skipped = 0;
};

namespace {

using Counters = DashboardCounters;

QString startButtonText(RunPhase phase)
{
	switch (phase) {
	case RunPhase::Recording:
		return moduleText("Dock.Stop");
	case RunPhase::Finishing:
		return moduleText("Dock.FinishingFiles");
	case RunPhase::Idle:
		break;
	}
	return moduleText("Dock.Start");
}

void count(TargetState state, Counters &counters)
{
	switch (state) {
	case TargetState::NoNewVideo:
		counters.noVideo++;
		break;
	case TargetState::Recording:
		counters.recording++;
		break;
	case TargetState::NeedsAttention:
		counters.attention++;
		break;
	case TargetState::Starting:
	case TargetState::Restarting:
	case TargetState::Waiting:
		counters.waiting++;
		break;
	case TargetState::Selected:
	case TargetState::Paused:
	case TargetState::Finishing:
	case TargetState::Saved:
	case TargetState::Stopped:
		break;
	}
}

QString skippedNote(uint64_t count)
{
	return (count == 1 ? moduleText("Status.SkippedFrame") : moduleText("Status.SkippedFrames")).arg(count);
}

// Each note is a sentence of its own after the ones before it.
void addNote(QString &notes, const QString &note)
{
	notes += QLatin1Char(' ') + note;
}

QString notesFor(const Counters &counters)
{
	QString notes;
	if (counters.waiting != 0)
		addNote(notes, moduleText("Status.Waiting").arg(counters.waiting));
	if (counters.noVideo != 0)
		addNote(notes, moduleText("Status.NoNewVideo").arg(counters.noVideo));
	if (counters.attention == 1)
		addNote(notes, moduleText("Status.AttentionOne"));
	else if (counters.attention != 0)
		addNote(notes, moduleText("Status.Attention").arg(counters.attention));
	if (counters.skipped != 0)
		addNote(notes, skippedNote(counters.skipped));
	return notes;
}

} // namespace

void Dock::applyEditableSettings()
{
	const bool editable = control.run.isIdle();
	for (QWidget *widget : std::initializer_list<QWidget *>{settings.folder, settings.pattern, settings.namingTools,
								settings.browse, settings.audio, settings.encoder,
								settings.fileType, settings.follow, settings.timeline})
		widget->setEnabled(editable);
}

void Dock::refreshDashboard()
{
	refreshListBadges();
	applyEditableSettings();
	startButton->setEnabled(!control.run.isFinishing());
	startButton->setText(startButtonText(control.run.phase()));
	const int64_t now = control.host().now();
	syncDashboard();

	const QString defaultPattern =
		control.run.isRecording() ? control.runPattern : control.effectiveDefaultPattern();
	const FileType fileType = control.chosenFileType();
	Counters counters;
	for (const DashboardItem &entry : dashboardItems)
		refreshCard(entry, defaultPattern, fileType, now, counters);
	counterLabels[0]->setText(moduleText("Dock.Counter.SelectedCount").arg(counters.selected));
	counterLabels[1]->setText(moduleText("Dock.Counter.RecordingCount").arg(counters.recording));
	counterLabels[2]->setText(moduleText("Dock.Counter.AttentionCount").arg(counters.attention + counters.noVideo));
	showStatus(control.statusLine(notesFor(counters)));
	showFreeSpace();
}

void Dock::refreshCard(const DashboardItem &entry, const QString &defaultPattern, FileType fileType, int64_t now,
		       Counters &counters)
{
	const bool selected = control.selectedUuids.contains(entry.uuid);
	if (selected)
		counters.selected++;
	TargetState state = TargetState::Selected;
	QString detail;
	QString path;
	QString usedPattern;
	int64_t seconds = 0;
	uint32_t nextClip = 1;
	const auto found = control.targets.find(entry.uuid);
	if (found != control.targets.end()) {
		const RecordingTarget &target = found->second;
		const ClipRecording *clip = target.clipRecording.get();
		const uint64_t skipped = target.skippedFrames + (clip ? clip->canvasSkippedFrames() : 0);
		counters.skipped += skipped;
		path = target.filePath;
		usedPattern = target.patternUsed;
		seconds = clip ? clip->writtenSeconds() : target.recordedSeconds;
		nextClip = control.run.isRecording() ? uint32_t(target.clipCount) + 1 : 1;
		TargetStatus derived =
			deriveTargetState(&target, selected, control.run.isRecording(), control.run.isPaused(), now);
		state = derived.state;
		detail = std::move(derived.detail);
		count(state, counters);
		if (skipped != 0)
			detail += QLatin1Char('\n') + skippedNote(skipped);
	}
	const QString nextPattern = control.namingOverrides.value(entry.uuid, defaultPattern);
	const QString name =
		path.isEmpty() ? nextClipFileName(entry, nextPattern, nextClip, fileType) : displayFileName(path);
	const QString shownPattern = path.isEmpty() || usedPattern.isEmpty() ? nextPattern : usedPattern;
	const QString nextLine =
		shownPattern == nextPattern ? QString() : moduleText("Card.NextPattern").arg(nextPattern);

	RecordingCard *card = cards.value(entry.uuid);
	if (card)
		card->updateCard(state, name, path, detail.trimmed(), moduleText("Card.Pattern").arg(shownPattern),
				 nextLine, seconds, selected);
}

void Dock::showStatus(const QString &text)
{
	statusLabel->setText(text);
	statusLabel->setVisible(!text.isEmpty());
}
