// SPDX-License-Identifier: GPL-2.0-or-later
// The page on which the user sets one card's own recording options over the
// settings, opened from its "Recording options…" button: the video encoder,
// the video bitrate and the file's audio tracks in order. They apply from
// the card's next clip; the clip that is running keeps what it started with.
#include "recording-options.hpp"

#include "dock.hpp"

#include "compact-style.hpp"
#include "text/module-text.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace {

// A track list row holds its track's number as its data: 0 for the card's
// own sound, else OBS's track number (AudioTrackChoice::obsTrackNumber).
QString trackText(const AudioTrackChoice &choice)
{
	return choice.isOwnSound() ? moduleText("Options.Track.OwnSound")
				   : moduleText("Options.Track.Obs").arg(choice.obsTrackNumber());
}

std::vector<AudioTrackChoice> everyTrackChoice()
{
	std::vector<AudioTrackChoice> all{AudioTrackChoice::ownSound()};
	for (int track = 1; track <= maxAudioTracks; track++)
		all.push_back(*AudioTrackChoice::obsTrack(track));
	return all;
}

AudioTrackChoice trackFromNumber(int number)
{
	return AudioTrackChoice::obsTrack(number).value_or(AudioTrackChoice::ownSound());
}

const VideoEncoderOffer *findOffer(const std::vector<VideoEncoderOffer> &encoders, const QByteArray &id)
{
	for (const VideoEncoderOffer &offer : encoders) {
		if (offer.id == id)
			return &offer;
	}
	return nullptr;
}

// What the page needs for its lifetime; shared by its connections.
struct RecordingOptionsPage {
	Dock *dock = nullptr;
	RecordingController *controller = nullptr;
	QScrollArea *page = nullptr;
	QComboBox *encoder = nullptr;
	QSpinBox *bitrate = nullptr;
	QListWidget *tracks = nullptr;
	QComboBox *trackChoice = nullptr;
	QPushButton *addTrack = nullptr;
	QPushButton *removeTrack = nullptr;
	QPushButton *moveUp = nullptr;
	QPushButton *moveDown = nullptr;
	QLabel *warning = nullptr;
	QLabel *refusal = nullptr;
	QString uuid;
	uint32_t openedAtGeneration = 0;
	std::vector<VideoEncoderOffer> encoders;
	// The encoder the card had when the page opened: kept, as the settings
	// keep theirs, unless the user picks another entry, so that one this
	// machine lacks is not lost by saving the other options.
	std::optional<EncoderChoice> storedEncoder;
	bool encoderPicked = false;
};

// The list's first entry follows the settings and has no data.
std::optional<EncoderChoice> pickedEncoder(const RecordingOptionsPage &state)
{
	if (!state.encoderPicked)
		return state.storedEncoder;
	const QVariant data = state.encoder->currentData();
	if (!data.isValid())
		return std::nullopt;
	return EncoderChoice::fromName(data.toString());
}

// The encoder the card's clips would start with: its own, else the
// settings' (either falls back to OBS's when this machine lacks it).
EncoderChoice effectiveEncoder(const RecordingOptionsPage &state)
{
	const std::optional<EncoderChoice> picked = pickedEncoder(state);
	return picked ? state.controller->usableEncoder(*picked) : state.controller->chosenEncoder();
}

// A bitrate is the card's own encoder's to take; OBS's recording encoder
// and the settings' are not known here until the clip starts, so the box
// stays open for them.
bool bitrateApplies(const RecordingOptionsPage &state)
{
	const std::optional<EncoderChoice> picked = pickedEncoder(state);
	if (!picked || picked->followsObs())
		return true;
	const EncoderChoice usable = state.controller->usableEncoder(*picked);
	return usable.followsObs() || state.controller->host().videoEncoderTakesBitrate(usable.encoderId());
}

std::vector<AudioTrackChoice> listedTracks(const RecordingOptionsPage &state)
{
	std::vector<AudioTrackChoice> listed;
	for (int row = 0; row < state.tracks->count(); row++)
		listed.push_back(trackFromNumber(state.tracks->item(row)->data(Qt::UserRole).toInt()));
	return listed;
}

bool isListed(const RecordingOptionsPage &state, int number)
{
	for (int row = 0; row < state.tracks->count(); row++) {
		if (state.tracks->item(row)->data(Qt::UserRole).toInt() == number)
			return true;
	}
	return false;
}

TargetOptions takenOptions(const RecordingOptionsPage &state)
{
	TargetOptions taken;
	taken.encoder = pickedEncoder(state);
	taken.videoBitrate = state.bitrate->isEnabled() ? state.bitrate->value() : 0;
	taken.audioTracks = listedTracks(state);
	return taken;
}

void appendTrack(const RecordingOptionsPage &state, const AudioTrackChoice &choice)
{
	auto *item = new QListWidgetItem(trackText(choice), state.tracks);
	item->setData(Qt::UserRole, choice.obsTrackNumber());
}

// The buttons offer what can be done to the list as it is: a track it does
// not hold yet while it has room, and moves within it.
void updateTrackButtons(const RecordingOptionsPage &state)
{
	const int count = state.tracks->count();
	const int row = state.tracks->currentRow();
	const int chosen = state.trackChoice->currentData().toInt();
	state.addTrack->setEnabled(count < maxAudioTracks && !isListed(state, chosen));
	state.removeTrack->setEnabled(row >= 0);
	state.moveUp->setEnabled(row > 0);
	state.moveDown->setEnabled(row >= 0 && row < count - 1);
}

// The warning is worked out from what the page shows, against the file
// type the settings give now.
void updateWarningAndBitrate(const RecordingOptionsPage &state)
{
	state.bitrate->setEnabled(bitrateApplies(state));
	const EncoderChoice encoder = effectiveEncoder(state);
	const VideoEncoderOffer *offer =
		encoder.followsObs() ? nullptr : findOffer(state.encoders, encoder.encoderId());
	const QString text = optionsWarning(state.controller->chosenFileType(), offer ? offer->codec : QByteArray(),
					    size_t(state.tracks->count()));
	state.warning->setText(text);
	state.warning->setVisible(!text.isEmpty());
}

void moveCurrentTrack(const RecordingOptionsPage &state, int by)
{
	const int row = state.tracks->currentRow();
	const int target = row + by;
	if (row < 0 || target < 0 || target >= state.tracks->count())
		return;
	QListWidgetItem *item = state.tracks->takeItem(row);
	state.tracks->insertItem(target, item);
	state.tracks->setCurrentRow(target);
}

void acceptOptions(const RecordingOptionsPage &state)
{
	Dock &dock = *state.dock;
	if (dock.currentPage() != state.page)
		return;
	// The collection's data was loaded again while the page was open.
	if (state.controller->generation() != state.openedAtGeneration) {
		dock.closePage();
		return;
	}
	const CommandResult result = state.controller->setTargetOptions(state.uuid, takenOptions(state));
	if (!result) {
		state.refusal->setText(result.reason());
		state.refusal->show();
		return;
	}
	dock.closePage();
}

QLabel *optionsLabel(const QString &text, QWidget *parent)
{
	auto *label = new QLabel(text, parent);
	label->setTextFormat(Qt::PlainText);
	label->setWordWrap(true);
	return label;
}

QPushButton *trackButton(const char *key, const char *accessibleKey, QWidget *parent)
{
	auto *button = new QPushButton(moduleText(key), parent);
	button->setAccessibleName(moduleText(accessibleKey));
	button->setStyleSheet(compactButtonStyle());
	return button;
}

// "As in Settings" first, then "Match OBS recording" and OBS's encoders as
// the settings list them. A stored encoder this machine lacks shows as
// "Match OBS recording", which its clips then record with.
void fillEncoderList(RecordingOptionsPage &state)
{
	QComboBox *list = state.encoder;
	list->addItem(moduleText("Options.AsInSettings"));
	list->addItem(moduleText("Settings.Encoder.MatchObs"), EncoderChoice::MatchObsRecording.name());
	for (const VideoEncoderOffer &offer : state.encoders)
		list->addItem(offer.name, QString::fromUtf8(offer.id));
	if (state.storedEncoder) {
		const int index = list->findData(state.storedEncoder->name());
		list->setCurrentIndex(index >= 0 ? index : 1);
	}
}

} // namespace

QString ownOptionsLine(const TargetOptions &options, const std::vector<VideoEncoderOffer> &encoders)
{
	if (options.followsSettings())
		return QString();
	QStringList parts{moduleText("Card.OwnOptions")};
	if (options.encoder) {
		const VideoEncoderOffer *offer = findOffer(encoders, options.encoder->encoderId());
		if (options.encoder->followsObs())
			parts.append(moduleText("Settings.Encoder.MatchObs"));
		else
			parts.append(offer ? offer->name : options.encoder->name());
	}
	if (options.videoBitrate > 0)
		parts.append(moduleText("Card.OwnOptions.Bitrate").arg(options.videoBitrate));
	QStringList tracks;
	for (const AudioTrackChoice &track : options.audioTracks)
		tracks.append(track.isOwnSound() ? moduleText("Card.OwnOptions.OwnSound")
						 : moduleText("Options.Track.Obs").arg(track.obsTrackNumber()));
	if (!tracks.isEmpty())
		parts.append(tracks.join(QStringLiteral(", ")));
	return parts.join(QStringLiteral(" · "));
}

QString optionsWarning(FileType type, const QByteArray &videoCodec, std::size_t audioTracks)
{
	const FileTypeInfo &info = writtenFileType(type);
	QStringList lines;
	if (!videoCodec.isEmpty() && !info.takesVideo(videoCodec.constData()))
		lines.append(moduleText("Options.Warning.Codec").arg(QString::fromUtf8(videoCodec).toUpper()));
	if (audioTracks > size_t(info.audioTracks))
		lines.append(moduleText("Options.Warning.OneTrack").arg(fileTypeLabel(info.type)));
	return lines.join(QLatin1Char('\n'));
}

void Dock::openRecordingOptions(const QString &uuid)
{
	const DashboardItem *item = nullptr;
	for (const DashboardItem &offered : control.availableItems()) {
		if (offered.uuid == uuid)
			item = &offered;
	}
	if (!item)
		return;
	const TargetOptions stored = control.targetOptions().value(uuid);
	auto state = std::make_shared<RecordingOptionsPage>();
	state->dock = this;
	state->controller = &control;
	state->uuid = uuid;
	state->openedAtGeneration = control.generation();
	state->encoders = control.host().videoEncoders();
	state->storedEncoder = stored.encoder;

	QVBoxLayout *layout = openPage(QStringLiteral("tandrelRecordingOptions"));
	QWidget *content = layout->parentWidget();
	state->page = openedPage;
	layout->setContentsMargins(0, 4, 0, 0);
	layout->addWidget(optionsLabel(moduleText("Options.Title").arg(item->name), content));

	auto *form = new QFormLayout;
	form->setRowWrapPolicy(QFormLayout::WrapLongRows);
	form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	state->encoder = new QComboBox(content);
	state->encoder->setAccessibleName(moduleText("Options.Encoder"));
	state->encoder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
	state->encoder->setMinimumContentsLength(12);
	fillEncoderList(*state);
	form->addRow(moduleText("Options.Encoder"), state->encoder);

	state->bitrate = new QSpinBox(content);
	state->bitrate->setAccessibleName(moduleText("Options.Bitrate"));
	// 0 is "As in Settings", below the lowest rate a card may set; a value
	// typed between the two is refused on Save, with the range.
	state->bitrate->setRange(0, maxVideoBitrate);
	state->bitrate->setSingleStep(100);
	state->bitrate->setSpecialValueText(moduleText("Options.AsInSettings"));
	state->bitrate->setSuffix(QLatin1Char(' ') + moduleText("Options.Bitrate.Unit"));
	state->bitrate->setValue(stored.videoBitrate);
	form->addRow(moduleText("Options.Bitrate"), state->bitrate);
	layout->addLayout(form);

	layout->addWidget(optionsLabel(moduleText("Options.Tracks"), content));
	state->tracks = new QListWidget(content);
	state->tracks->setAccessibleName(moduleText("Options.Tracks"));
	state->tracks->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
	for (const AudioTrackChoice &track : stored.audioTracks)
		appendTrack(*state, track);
	layout->addWidget(state->tracks);

	state->trackChoice = new QComboBox(content);
	state->trackChoice->setAccessibleName(moduleText("Options.Track.Choice.Accessible"));
	for (const AudioTrackChoice &choice : everyTrackChoice())
		state->trackChoice->addItem(trackText(choice), choice.obsTrackNumber());
	state->addTrack = trackButton(textKey("Options.Track.Add"), textKey("Options.Track.Add.Accessible"), content);
	auto *addRow = new QHBoxLayout;
	addRow->addWidget(state->trackChoice, 1);
	addRow->addWidget(state->addTrack, 0);
	layout->addLayout(addRow);

	state->removeTrack =
		trackButton(textKey("Options.Track.Remove"), textKey("Options.Track.Remove.Accessible"), content);
	state->moveUp = trackButton(textKey("Options.Track.Up"), textKey("Options.Track.Up.Accessible"), content);
	state->moveDown = trackButton(textKey("Options.Track.Down"), textKey("Options.Track.Down.Accessible"), content);
	auto *editRow = new QHBoxLayout;
	editRow->addWidget(state->removeTrack, 0);
	editRow->addWidget(state->moveUp, 0);
	editRow->addWidget(state->moveDown, 0);
	editRow->addStretch(1);
	layout->addLayout(editRow);
	layout->addWidget(optionsLabel(moduleText("Options.Tracks.Hint"), content));

	state->warning = optionsLabel(QString(), content);
	state->warning->setObjectName(QStringLiteral("tandrelOptionsWarning"));
	layout->addWidget(state->warning);
	state->refusal = optionsLabel(QString(), content);
	state->refusal->setObjectName(QStringLiteral("tandrelOptionsRefusal"));
	state->refusal->hide();
	layout->addWidget(state->refusal);

	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, content);
	layout->addWidget(buttons);
	layout->addStretch(1);

	const auto changed = [state]() {
		updateTrackButtons(*state);
		updateWarningAndBitrate(*state);
	};
	connect(state->encoder, &QComboBox::currentIndexChanged, content, [state, changed]() {
		state->encoderPicked = true;
		changed();
	});
	connect(state->trackChoice, &QComboBox::currentIndexChanged, content, changed);
	connect(state->tracks, &QListWidget::currentRowChanged, content, changed);
	connect(state->addTrack, &QPushButton::clicked, content, [state, changed]() {
		appendTrack(*state, trackFromNumber(state->trackChoice->currentData().toInt()));
		state->tracks->setCurrentRow(state->tracks->count() - 1);
		changed();
	});
	connect(state->removeTrack, &QPushButton::clicked, content, [state, changed]() {
		delete state->tracks->takeItem(state->tracks->currentRow());
		changed();
	});
	connect(state->moveUp, &QPushButton::clicked, content, [state]() { moveCurrentTrack(*state, -1); });
	connect(state->moveDown, &QPushButton::clicked, content, [state]() { moveCurrentTrack(*state, 1); });
	connect(buttons, &QDialogButtonBox::accepted, content, [state]() { acceptOptions(*state); });
	connect(buttons, &QDialogButtonBox::rejected, content, [this]() { closePage(); });

	changed();
	state->encoder->setFocus();
}
