// SPDX-License-Identifier: GPL-2.0-or-later
// The settings window's wiring and the dock operations behind its controls.
#include "dock.hpp"

#include "engine/encoder-settings.hpp"
#include "files/file-types.hpp"
#include "text/module-text.hpp"
#include "recording-card.hpp"
#include "settings-dialog.hpp"
#include "tool-dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>

#include <vector>

// Each control's change goes to the controller as it happens; the text
// fields are saved with the collection when their edit ends, the rest at
// once. The recording settings are locked (their controls disabled) while a
// run goes; previews, meters and the card size are not.
void Dock::connectSettings()
{
	const auto save = [this]() {
		control.saveSettingsNow();
	};
	connect(settings.folder, &QLineEdit::textChanged, this, [this]() { takeSettings(); });
	connect(settings.folder, &QLineEdit::editingFinished, this, save);
	connect(settings.folder, &QLineEdit::textChanged, settings.folderMessage, &QLabel::hide);
	connect(settings.browse, &QPushButton::clicked, this, [this]() { chooseOutputFolder(); });
	connect(settings.open, &QPushButton::clicked, this, [this]() { openOutputFolder(); });
	connect(settings.audio, &QComboBox::currentIndexChanged, this, [this, save]() {
		takeSettings();
		save();
	});
	// The encoder list changes the stored choice only when the user picks
	// an entry: a stored encoder stays stored on a machine without it.
	connect(settings.encoder, &QComboBox::currentIndexChanged, this, [this, save]() {
		PluginSettings picked = control.settings();
		picked.encoder = EncoderChoice::fromName(settings.encoder->currentData().toString());
		applyingSettings = true;
		control.applySettings(picked, SettingsChange::fromEditor());
		applyingSettings = false;
		save();
	});
	connect(settings.fileType, &QComboBox::currentIndexChanged, this, [this, save]() {
		takeSettings();
		save();
	});
	for (QCheckBox *box : {settings.follow, settings.timeline}) {
		connect(box, &QCheckBox::toggled, this, [this, save]() {
			takeSettings();
			save();
		});
	}
	connect(settings.pattern, &QLineEdit::textChanged, this, [this]() { takeSettings(); });
	connect(settings.pattern, &QLineEdit::editingFinished, this, save);
	connect(settings.cardSize, &QComboBox::currentIndexChanged, this, [this]() {
		takeViewSettings();
		applyDashboardSize();
	});
	for (QCheckBox *box : {settings.previews, settings.meters}) {
		connect(box, &QCheckBox::toggled, this, [this]() {
			takeViewSettings();
			applyCardVisibility();
			liveViewTick();
		});
	}
}

// The recording controls' values become the controller's settings as they
// change; the encoder's stored choice is taken only from the user's own pick.
// The folder is checked when a run starts, not while it is typed.
void Dock::takeSettings()
{
	PluginSettings taken = control.settings();
	taken.folder = settings.folder->text().trimmed();
	taken.pattern = settings.pattern->text();
	taken.follow = settings.follow->isChecked();
	taken.timeline = settings.timeline->isChecked();
	taken.audio = AudioMode(settings.audio->currentIndex());
	bool listed = false;
	const int storedNumber = settings.fileType->currentData().toInt(&listed);
	taken.fileType =
		listed ? fileTypeFromStoredNumber(storedNumber).value_or(FileType::MatchObs) : FileType::MatchObs;
	applyingSettings = true;
	control.applySettings(taken, SettingsChange::fromEditor());
	applyingSettings = false;
}

void Dock::takeViewSettings()
{
	applyingSettings = true;
	control.applyViewSettings(settings.previews->isChecked(), settings.meters->isChecked(),
				  settings.cardSize->currentIndex());
	applyingSettings = false;
}

void Dock::chooseOutputFolder()
{
	const QString current = settings.folder->text().trimmed();
	const QString start = QFileInfo(current).isDir() ? current : QDir::homePath();
	const QString chosen = QFileDialog::getExistingDirectory(settings.dialog, moduleText("Settings.ChooseFolder"),
								 start, QFileDialog::ShowDirsOnly);
	if (chosen.isEmpty())
		return;
	settings.folder->setText(QDir::toNativeSeparators(chosen));
	control.saveSettingsNow();
}

void Dock::openOutputFolder()
{
	const QString folder = settings.folder->text().trimmed();
	const QFileInfo info(folder);
	const bool usable = !folder.isEmpty() && info.isAbsolute() && info.isDir();
	if (usable && QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
		settings.folderMessage->hide();
		return;
	}
	// Beside the button, not in the dock's status line: the next refresh
	// of the dashboard would wipe it there within a third of a second.
	settings.folderMessage->setText(moduleText("Status.OpenFolderFailed"));
	settings.folderMessage->show();
}

void Dock::refreshEncoderChoices()
{
	const bool wasBlocked = settings.encoder->blockSignals(true);
	// "Match OBS recording" stays first; OBS's encoders follow, as OBS
	// offers them now.
	while (settings.encoder->count() > 1)
		settings.encoder->removeItem(settings.encoder->count() - 1);
	for (const VideoEncoderOffer &offer : control.host().videoEncoders())
		settings.encoder->addItem(offer.name, QString::fromUtf8(offer.id));
	const int index = settings.encoder->findData(control.settings().encoder.name());
	settings.encoder->setCurrentIndex(index >= 0 ? index : 0);
	settings.encoder->blockSignals(wasBlocked);
}

// The controller's settings shown in the controls, without asking for a
// save or re-applying them to the cards: the controls' signals are held
// while they change.
void Dock::showSettingsValues()
{
	const PluginSettings shown = control.settings();
	std::vector<QSignalBlocker> quiet;
	for (QObject *widget : std::initializer_list<QObject *>{settings.audio, settings.follow, settings.timeline,
								settings.fileType, settings.previews, settings.meters,
								settings.cardSize, settings.folder, settings.pattern})
		quiet.emplace_back(widget);

	settings.previews->setChecked(shown.previews);
	settings.meters->setChecked(shown.meters);
	settings.cardSize->setCurrentIndex(shown.cardSize);
	settings.folder->setText(QDir::toNativeSeparators(shown.folder));
	settings.pattern->setText(shown.pattern);
	settings.follow->setChecked(shown.follow);
	settings.timeline->setChecked(shown.timeline);
	settings.audio->setCurrentIndex(int(shown.audio));
	refreshEncoderChoices();
	settings.fileType->setCurrentIndex(settings.fileType->findData(int(shown.fileType)));
	// What the held signals would have done for the folder and the pattern.
	settings.folderMessage->hide();
	refreshNamingPreview();
}

// Cards size themselves from this.
void Dock::applyDashboardSize()
{
	for (RecordingCard *card : std::as_const(cards))
		card->applyCardSize(settings.cardSize->currentIndex());
}

// Cards show or hide their preview and meter from the two check boxes.
void Dock::applyCardVisibility()
{
	for (RecordingCard *card : std::as_const(cards))
		card->applyVisibility(settings.previews->isChecked(), settings.meters->isChecked());
	// Previews switched back on show a picture at the next tick.
	nextPreviewTime = 0;
}
