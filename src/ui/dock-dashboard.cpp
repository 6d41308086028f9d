// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps the dashboard's entries, and the naming line in the header, in step
// with the selection and the host.
#include "dock.hpp"

#include "elided-label.hpp"
#include "files/module-text.hpp"
#include "card-status.hpp"
#include "recording-card.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

void Dock::syncDashboard()
{
	DashboardItems entries = control.dashboardEntries();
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
	auto *card = new RecordingCard(
		item, [this, uuid]() { openNamingOverride(uuid); }, [this, uuid]() { control.removeTarget(uuid); },
		dashboardPage);
	card->applyCardSize(settings.cardSize->currentIndex());
	card->applyVisibility(settings.previews->isChecked(), settings.meters->isChecked());
	cards.insert(uuid, card);
	dashboardLayout->insertWidget(position, card);
	card->show();
}

void Dock::refreshNamingPreview()
{
	exampleTime = QDateTime::currentDateTime();
	exampleSceneName = control.loaded ? control.host().currentSceneName() : moduleText("Naming.ExampleScene");
	exampleCollectionName =
		control.loaded ? control.host().currentCollectionName() : moduleText("Naming.ExampleCollection");

	const QString pattern = control.effectiveDefaultPattern();
	if (pattern != defaultNamingLabel->fullText())
		defaultNamingLabel->setFullText(pattern);

	settings.example->setText(previewFileName(exampleItem(), pattern, 1));
}

// The first dashboard entry the host offers, or a sample scene.
DashboardItem Dock::exampleItem() const
{
	for (const DashboardItem &item : control.availableItems) {
		if (control.selectedUuids.contains(item.uuid))
			return item;
	}
	return {QString(), moduleText("Naming.ExampleScene"), moduleText("Item.Scene"), true};
}

QString Dock::previewFileName(const DashboardItem &item, const QString &pattern, uint32_t clipNumber) const
{
	return previewFileName(item, pattern, clipNumber, control.chosenFileType());
}

// During a run a card's next clip belongs to that run: its take number,
// start time and scene, not those the next run would have.
QString Dock::nextClipFileName(const DashboardItem &item, const QString &pattern, uint32_t clipNumber,
			       FileType fileType) const
{
	if (!control.run.isRecording())
		return previewFileName(item, pattern, clipNumber, fileType);
	return composeFileName(expandNamingPattern(pattern, control.runContext(item, int32_t(clipNumber))), fileType);
}

QString Dock::previewFileName(const DashboardItem &item, const QString &pattern, uint32_t clipNumber,
			      FileType fileType) const
{
	NamingContext context;
	context.sourceName = item.name;
	context.sceneName = item.isScene ? item.name : exampleSceneName;
	context.collectionName = exampleCollectionName;
	context.startedAt = exampleTime;
	context.sessionNumber = uint32_t(control.runCounter) + 1;
	context.clipNumber = clipNumber;
	context.isScene = item.isScene;
	return composeFileName(expandNamingPattern(pattern, context), fileType);
}

// Under five minutes of room at the current rate the line takes the colour
// of a card that needs attention.
void Dock::showFreeSpace()
{
	const QString text = control.run.isRecording() ? freeSpaceText(control.freeSpace) : QString();
	freeSpaceLabel->setText(text);
	freeSpaceLabel->setVisible(!text.isEmpty());
	freeSpaceLabel->setStyleSheet(control.run.isRecording() && control.freeSpace.isLow()
					      ? statusPillStyle(TargetState::NeedsAttention, isDarkPalette(palette()))
					      : QString());
}
