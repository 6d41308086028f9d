// SPDX-License-Identifier: GPL-2.0-or-later
// The settings window's wiring and the dock operations behind its controls.
#include "dock.hpp"

#include "engine/encoder-settings.hpp"
#include "files/module-text.hpp"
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

namespace {

constexpr int nvencChoice = 2;

} // namespace

void Dock::connectSettings()
{
	connect(settings.folder, &QLineEdit::editingFinished, this, [this]() { saveWhenLoaded(); });
	connect(settings.folder, &QLineEdit::textChanged, settings.folderMessage, &QLabel::hide);
	connect(settings.browse, &QPushButton::clicked, this, [this]() { chooseOutputFolder(); });
	connect(settings.open, &QPushButton::clicked, this, [this]() { openOutputFolder(); });
	connect(settings.audio, &QComboBox::currentIndexChanged, this, [this]() { saveWhenLoaded(); });
	connect(settings.encoder, &QComboBox::currentIndexChanged, this, [this]() {
		encoderChoice = settings.encoder->currentData().toInt();
		saveWhenLoaded();
	});
	connect(settings.fileType, &QComboBox::currentIndexChanged, this, [this]() {
		refreshNamingPreview();
		saveWhenLoaded();
	});
	connect(settings.follow, &QCheckBox::toggled, this, [this]() { saveWhenLoaded(); });
	connect(settings.pattern, &QLineEdit::textChanged, this, [this]() { refreshNamingPreview(); });
	connect(settings.pattern, &QLineEdit::editingFinished, this, [this]() { saveWhenLoaded(); });
	connect(settings.cardSize, &QComboBox::currentIndexChanged, this, [this]() { applyDashboardSize(); });
	for (QCheckBox *box : {settings.previews, settings.meters}) {
		connect(box, &QCheckBox::toggled, this, [this]() {
			applyCardVisibility();
			saveWhenLoaded();
			liveViewTick();
		});
	}
}

void Dock::saveWhenLoaded()
{
	if (loaded)
		requestHostSave();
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
	saveWhenLoaded();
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
	if (settings.encoder->findData(nvencChoice) < 0 && isNvencAvailable())
		settings.encoder->addItem(moduleText("Settings.Encoder.Nvenc"), nvencChoice);
	const int index = settings.encoder->findData(encoderChoice);
	settings.encoder->setCurrentIndex(index >= 0 ? index : 0);
	settings.encoder->blockSignals(wasBlocked);
}

PluginSettings Dock::currentSettings() const
{
	PluginSettings current;
	current.folder = settings.folder->text().trimmed();
	current.pattern = settings.pattern->text();
	current.follow = settings.follow->isChecked();
	current.previews = settings.previews->isChecked();
	current.meters = settings.meters->isChecked();
	current.cardSize = settings.cardSize->currentIndex();
	current.audio = AudioMode(settings.audio->currentIndex());
	current.encoder = EncoderChoice(encoderChoice);
	current.fileType = FileType(settings.fileType->currentIndex());
	return current;
}

PluginSettings Dock::defaultSettings() const
{
	PluginSettings defaults;
	defaults.folder = defaultOutputFolder();
	defaults.pattern = defaultNamingPattern();
	return defaults;
}

// Loaded values are shown without asking for a save or re-applying them to
// the cards: the controls' signals are held while they change.
void Dock::applySettings(const PluginSettings &chosen)
{
	std::vector<QSignalBlocker> quiet;
	for (QObject *control : std::initializer_list<QObject *>{settings.audio, settings.follow, settings.fileType,
								 settings.previews, settings.meters, settings.cardSize})
		quiet.emplace_back(control);

	settings.previews->setChecked(chosen.previews);
	settings.meters->setChecked(chosen.meters);
	settings.cardSize->setCurrentIndex(chosen.cardSize);
	settings.folder->setText(QDir::toNativeSeparators(chosen.folder));
	settings.pattern->setText(chosen.pattern);
	settings.follow->setChecked(chosen.follow);
	settings.audio->setCurrentIndex(int(chosen.audio));
	encoderChoice = int(chosen.encoder);
	refreshEncoderChoices();
	settings.fileType->setCurrentIndex(int(chosen.fileType));
}

// Cards size themselves from this; without cards only the save remains.
void Dock::applyDashboardSize()
{
	for (RecordingCard *card : std::as_const(cards))
		card->applyCardSize(settings.cardSize->currentIndex());
	saveWhenLoaded();
}

// Cards show or hide their preview and meter from the two check boxes.
void Dock::applyCardVisibility()
{
	for (RecordingCard *card : std::as_const(cards))
		card->applyVisibility(settings.previews->isChecked(), settings.meters->isChecked());
	if (!settings.meters->isChecked())
		stopMeterTaps();
	// Previews switched back on show a picture at the next tick.
	nextPreviewTime = 0;
}

QString Dock::effectiveDefaultPattern() const
{
	const QString pattern = settings.pattern->text().trimmed();
	return pattern.isEmpty() ? defaultNamingPattern() : pattern;
}

FileType Dock::chosenFileType() const
{
	const auto chosen = static_cast<FileType>(settings.fileType->currentIndex());
	return chosen == FileType::MatchObs ? obsRecordingFileType() : chosen;
}
