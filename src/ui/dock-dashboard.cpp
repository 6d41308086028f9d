// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps the dashboard's entries, and the naming line in the header, in step
// with the selection and the host.
#include "dock.hpp"

#include "elided-label.hpp"
#include "text/module-text.hpp"
#include "card-status.hpp"
#include "recording-card.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

void Dock::syncDashboard(const std::vector<CardView> &shown)
{
	DashboardItems entries;
	for (const CardView &card : shown)
		entries.append(card.item);
	if (entries == dashboardItems)
		return;
	for (const DashboardItem &old : dashboardItems) {
		if (!entries.contains(old))
			dropCard(old.uuid);
	}
	dashboardItems = std::move(entries);
	emptyLabel->setVisible(dashboardItems.isEmpty());
	// Cards that stay keep their place; new ones go where their entry is.
	for (qsizetype i = 0; i < dashboardItems.size(); i++) {
		if (!cards.contains(dashboardItems[i].uuid))
			addCard(dashboardItems[i], int(i) + 1);
	}
}

void Dock::dropCard(const QString &uuid)
{
	RecordingCard *card = cards.take(uuid);
	if (!card)
		return;
	dashboardLayout->removeWidget(card);
	card->stopPreviewFeed();
	card->stopAudioFeed();
	// The card's own remove button may be the sender being handled.
	card->hide();
	card->deleteLater();
}

void Dock::addCard(const DashboardItem &item, int position)
{
	const QString uuid = item.uuid;
	CardActions actions;
	actions.rename = [this, uuid]() {
		openNamingOverride(uuid);
	};
	actions.options = [this, uuid]() {
		openRecordingOptions(uuid);
	};
	actions.remove = [this, uuid]() {
		control.removeTargets({uuid});
	};
	auto *card = new RecordingCard(item, std::move(actions), dashboardPage);
	card->applyCardSize(settings.cardSize->currentIndex());
	card->applyVisibility(settings.previews->isChecked(), settings.meters->isChecked());
	cards.insert(uuid, card);
	dashboardLayout->insertWidget(position, card);
	card->show();
}

void Dock::refreshNamingPreview()
{
	const QString pattern = control.effectiveDefaultPattern();
	if (pattern != defaultNamingLabel->fullText())
		defaultNamingLabel->setFullText(pattern);
	settings.example->setText(control.exampleFileName(control.exampleItem(), pattern, 1));
}

// Under five minutes of room at the current rate the line takes the colour
// of a card that needs attention.
void Dock::showFreeSpace(const RunView &run)
{
	freeSpaceLabel->setText(run.freeSpace);
	freeSpaceLabel->setVisible(!run.freeSpace.isEmpty());
	freeSpaceLabel->setStyleSheet(
		run.freeSpaceLow ? statusPillStyle(TargetState::NeedsAttention, isDarkPalette(palette())) : QString());
}
