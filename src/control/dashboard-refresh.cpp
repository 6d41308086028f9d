// SPDX-License-Identifier: GPL-2.0-or-later
// Brings the Start button, the entries, the counters and the status line up
// to date from the members; changes no recording state.
#include "ui/dock.hpp"

#include "control/target-state.hpp"
#include "engine/clip-recording.hpp"
#include "ui/recording-card.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Tallies for one refresh, filled card by card; the counter labels and the status notes are then
// built from them.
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

QString startButtonText(bool recording, bool finishing)
{
	if (recording)
		return QStringLiteral("Stop ISO recordings");
	if (finishing)
		return QStringLiteral("Finishing files…");
	return QStringLiteral("Start ISO recordings");
}

// Matches the state texts from deriveTargetState() exactly, so rewording one there without
// changing it here drops it from the tallies. States not listed, such as "Selected", add nothing.
void count(const QString &state, Counters &counters)
{
	if (state == QStringLiteral("No new video"))
		counters.noVideo++;
	else if (state == QStringLiteral("Recording"))
		counters.recording++;
	else if (state == QStringLiteral("Needs attention"))
		counters.attention++;
	else if (state == QStringLiteral("Starting") || state == QStringLiteral("Restarting") ||
		 state == QStringLiteral("Waiting"))
		counters.waiting++;
}

QString frames(uint64_t count)
{
	return count == 1 ? QStringLiteral("frame") : QStringLiteral("frames");
}

// Begins with a space, as every note does, so that notes can be joined as they are; whoever shows
// the text trims it.
QString skippedNote(uint64_t count)
{
	return QStringLiteral(" %1 video %2 skipped during encoding.").arg(count).arg(frames(count));
}

// Two waiting cards and one skipped frame give " 2 waiting for video. 1 video frame skipped during
// encoding."
QString notesFor(const Counters &counters)
{
	QString notes;
	if (counters.waiting != 0)
		notes += QStringLiteral(" %1 waiting for video.").arg(counters.waiting);
	if (counters.noVideo != 0)
		notes += QStringLiteral(" %1 with no new video.").arg(counters.noVideo);
	if (counters.attention == 1)
		notes += QStringLiteral(" One recording needs attention.");
	else if (counters.attention != 0)
		notes += QStringLiteral(" %1 recordings need attention.").arg(counters.attention);
	if (counters.skipped != 0)
		notes += skippedNote(counters.skipped);
	return notes;
}

} // namespace

void Dock::applyEditableSettings()
{
	const bool editable = !recording && !finishing;
	for (QWidget *control :
	     std::initializer_list<QWidget *>{settings.folder, settings.pattern, settings.namingTools, settings.browse,
					      settings.audio, settings.encoder, settings.fileType, settings.follow})
		control->setEnabled(editable);
}

void Dock::refreshDashboard()
{
	refreshListBadges();
	applyEditableSettings();
	// Stays enabled during a run, when the same button stops it; only finishing locks it.
	startButton->setEnabled(!finishing);
	startButton->setText(startButtonText(recording, finishing));
	// Read once, so that every card's state is derived for the same instant.
	const int64_t now = monotonicNow();
	syncDashboard();

	const QString defaultPattern = recording ? runPattern : effectiveDefaultPattern();
	const FileType fileType = chosenFileType();
	Counters counters;
	for (const DashboardItem &entry : dashboardItems)
		refreshCard(entry, defaultPattern, fileType, now, counters);
	counterLabels[0]->setText(QStringLiteral("%1 Selected").arg(counters.selected));
	counterLabels[1]->setText(QStringLiteral("%1 Recording").arg(counters.recording));
	// Cards without new video are added in here, though the status line lists them apart: one
	// needing attention and two without video show "3 Attention".
	counterLabels[2]->setText(QStringLiteral("%1 Attention").arg(counters.attention + counters.noVideo));
	// Comes after the loop, since the notes need the finished tallies.
	showStatus(statusLine(notesFor(counters)));
}

// Works out one entry's texts and adds it to the tallies. An entry without a target record keeps
// the defaults set below and can only add to the selected count.
void Dock::refreshCard(const DashboardItem &entry, const QString &defaultPattern, FileType fileType, int64_t now,
		       Counters &counters)
{
	const bool selected = selectedUuids.contains(entry.uuid);
	if (selected)
		counters.selected++;
	QString state = QStringLiteral("Selected");
	QString detail;
	QString path;
	QString usedPattern;
	int64_t seconds = 0;
	uint32_t nextClip = 1;
	const auto found = targets.find(entry.uuid);
	if (found != targets.end()) {
		const RecordingTarget &target = found->second;
		const ClipRecording *clip = target.clipRecording.get();
		// Adds the frames skipped by the clip held now to the count already in the record: 3
		// recorded and 2 from the clip show 5.
		const uint64_t skipped = target.skippedFrames + (clip ? clip->canvasSkippedFrames() : 0);
		counters.skipped += skipped;
		path = target.filePath;
		usedPattern = target.patternUsed;
		seconds = clip ? clip->writtenSeconds() : target.recordedSeconds;
		// With two clips counted in a running run the preview is numbered 3; outside a run it goes
		// back to 1.
		nextClip = recording ? uint32_t(target.clipCount) + 1 : 1;
		TargetState derived = deriveTargetState(&target, selected, recording, paused, now);
		state = std::move(derived.state);
		detail = std::move(derived.detail);
		// Counts the local state, because derived.state has been moved from by now.
		count(state, counters);
		// The note gets a line of its own; if there was no detail before it, the leading line
		// break is trimmed when the card is updated.
		if (skipped != 0)
			detail += QLatin1Char('\n') + skippedNote(skipped).trimmed();
	}
	const QString nextPattern = namingOverrides.value(entry.uuid, defaultPattern);
	const QString name =
		path.isEmpty() ? previewFileName(entry, nextPattern, nextClip, fileType) : displayFileName(path);
	// The pattern shown belongs to the file named above it. If a file was made with pattern A and
	// the entry is now set to B, the card shows A here and B on the "Next" line; when both are the
	// same, that line stays empty.
	const QString shownPattern = path.isEmpty() || usedPattern.isEmpty() ? nextPattern : usedPattern;
	const QString nextLine = shownPattern == nextPattern ? QString() : QStringLiteral("Next · %1").arg(nextPattern);

	RecordingCard *card = cards.value(entry.uuid);
	// The lookup gives null for an entry without a card; its tallies have been added all the same.
	if (card)
		card->updateCard(state, name, path, detail.trimmed(), QStringLiteral("Pattern · %1").arg(shownPattern),
				 nextLine, seconds, selected);
}

// Finishing is tested first and hides the notes. In a run, the pause text takes precedence over
// the saved count. Trimming removes the notes' leading space when nothing stands before them.
QString Dock::statusLine(const QString &notes) const
{
	if (finishing)
		return QStringLiteral("Finishing your files…");
	if (!recording)
		return (resultText + notes).trimmed();
	const QString lead = paused            ? QStringLiteral("Paused with OBS.")
			     : savedCount != 0 ? QStringLiteral("%1 saved.").arg(savedCount)
					       : QString();
	return (lead + notes).trimmed();
}

// An empty text hides the label, for example in a run with nothing saved yet and no notes.
void Dock::showStatus(const QString &text)
{
	statusLabel->setText(text);
	statusLabel->setVisible(!text.isEmpty());
}
