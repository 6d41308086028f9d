// SPDX-License-Identifier: GPL-2.0-or-later
// Renders the controller's dashboard snapshot: the Start button, the
// cards, the counters and the status line. Changes no recording state.
#include "dock.hpp"

#include "text/module-text.hpp"
#include "recording-card.hpp"
#include "recording-options.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// Idle leaves the switch to share the last return, so a phase value without a case also reads as
// Start.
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

} // namespace

// Called on each render, so the lock follows the run's phase with no event of its own. A recording
// setting added to the dialog must join this list to be locked with the others.
void Dock::applyEditableSettings()
{
	const bool editable = control.run().isIdle();
	for (QWidget *widget : std::initializer_list<QWidget *>{settings.folder, settings.pattern, settings.namingTools,
								settings.browse, settings.audio, settings.encoder,
								settings.fileType, settings.follow, settings.timeline})
		widget->setEnabled(editable);
}

void Dock::renderDashboard(const DashboardSnapshot &snapshot)
{
	const RunView &run = snapshot.run;
	// A run begun another way (a hotkey, a remote request, OBS's own
	// recording) has answered the start question.
	if (run.phase != RunPhase::Idle)
		dismissStartConfirmation();
	// The badges read the controller directly, not the snapshot passed in here.
	refreshListBadges();
	applyEditableSettings();
	startButton->setEnabled(run.phase != RunPhase::Finishing);
	startButton->setText(startButtonText(run.phase));
	markerButton->setEnabled(run.phase == RunPhase::Recording && !run.paused);
	// Must come before the renderCard loop: it drops cards that left the snapshot and creates
	// those for new entries, and renderCard skips an entry that has no card.
	syncDashboard(snapshot.cards);
	// OBS's encoders name a card's own; asked for only when a card has one.
	std::vector<VideoEncoderOffer> encoders;
	if (std::any_of(snapshot.cards.cbegin(), snapshot.cards.cend(),
			[](const CardView &card) { return card.options.encoder.has_value(); }))
		encoders = control.host().videoEncoders();
	for (const CardView &card : snapshot.cards)
		renderCard(card, encoders);
	counterLabels[0]->setText(moduleText("Dock.Counter.SelectedCount").arg(run.selected));
	counterLabels[1]->setText(moduleText("Dock.Counter.RecordingCount").arg(run.recording));
	// Targets without new video count here too: 1 needing attention and 2 with no new video show
	// as 3.
	counterLabels[2]->setText(moduleText("Dock.Counter.AttentionCount").arg(run.attention + run.noNewVideo));
	showStatus(run.statusLine);
	showFreeSpace(run);
}

void Dock::renderCard(const CardView &shown, const std::vector<VideoEncoderOffer> &encoders)
{
	RecordingCard *card = cards.value(shown.item.uuid);
	if (!card)
		return;
	CardContent content;
	content.state = shown.state;
	content.fileName = shown.fileName;
	content.filePath = shown.filePath;
	content.detail = shown.detail;
	if (shown.skippedFrames != 0)
		content.detail += QLatin1Char('\n') + skippedFramesNote(shown.skippedFrames);
	// With an empty detail the skipped-frames note starts with the line break added above;
	// trimming removes it, so the text has no blank first line.
	content.detail = content.detail.trimmed();
	content.patternLine = moduleText("Card.Pattern").arg(shown.shownPattern);
	// The second line stays empty while both patterns are equal, so the same pattern is not shown
	// twice.
	if (shown.shownPattern != shown.nextPattern)
		content.nextPatternLine = moduleText("Card.NextPattern").arg(shown.nextPattern);
	content.elapsedSeconds = shown.elapsedSeconds;
	content.onDashboard = shown.selected;
	card->updateCard(content);
	card->showOwnOptions(ownOptionsLine(shown.options, encoders));
	// Zero is passed on as an empty text, not skipped, because cards live across renders and would
	// otherwise keep an earlier count.
	if (shown.skippedFrames == 0)
		card->showSkippedFrames(QString(), false);
	else
		card->showSkippedFrames(
			(shown.skippedFrames == 1 ? moduleText("Card.SkippedFrame") : moduleText("Card.SkippedFrames"))
				.arg(shown.skippedFrames),
			skippedFramesNeedAttention(shown.skippedFrames, shown.frames));
}

// An empty text hides the label, so the layout keeps no blank line for it.
void Dock::showStatus(const QString &text)
{
	statusLabel->setText(text);
	statusLabel->setVisible(!text.isEmpty());
}
