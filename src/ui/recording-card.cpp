// SPDX-License-Identifier: GPL-2.0-or-later
// One dashboard card: built once per dashboard entry, then refreshed by the
// dock on every pass and resized with the dock.
#include "recording-card.hpp"

#include "engine/preview-capture.hpp"

#include "card-status.hpp"
#include "compact-style.hpp"
#include "elided-label.hpp"
#include "text/module-text.hpp"
#include "indicators/mixer-meter.hpp"

#include <QBoxLayout>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include <utility>

namespace {

// Builds a dashboard card and keeps its texts, preview and audio area current. The constructor
// stacks title, body, file and info rows, then adds labels that stay hidden until they have
// something to say. Later updates arrive through updateCard(), showSkippedFrames(),
// showOwnOptions() and showPreviewFrame(), and several of them compare with the last value to skip
// needless work. Size, visibility and resize changes all end in updateCardLayout(), which decides
// whether the parts fit side by side. Preview and meter feeds are held by the card and released
// when their part is hidden or the card is destroyed.
void makeBold(QWidget *widget)
{
	QFont font = widget->font();
	font.setWeight(QFont::Bold);
	widget->setFont(font);
}

QHBoxLayout *rowLayout(int spacing)
{
	auto *row = new QHBoxLayout;
	row->setSpacing(spacing);
	return row;
}

// Each dashboard size derives its margins, spacing and preview box from one
// base margin and one preview width.
struct CardSize {
	int margin;
	int previewWidth;
};

// Any index other than 0 and 1 gives the largest size, so an unexpected value still yields a
// usable card.
CardSize cardSizeFor(int index)
{
	switch (index) {
	case 0:
		return {5, 80};
	case 1:
		return {7, 112};
	default:
		return {9, 160};
	}
}

// Previews fill their fixed 16:9 box; fast scaling keeps the live view cheap.
QPixmap fitToPreview(const QPixmap &picture, const QSize &size)
{
	return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

RecordingCard::RecordingCard(const DashboardItem &item, CardActions actions, QWidget *parent)
    : QFrame(parent), itemUuid(item.uuid)
{
	setObjectName(QStringLiteral("tandrelCard"));
	setAccessibleName(moduleText("Card.Accessible").arg(item.name));
	// The selector names this object, so the border and background do not spread to the labels and
	// other widgets inside the card.
	setStyleSheet(QStringLiteral("QFrame#tandrelCard { background: palette(base); border: 1px solid palette(mid); "
				     "border-radius: 9px; }"));

	cardLayout = new QVBoxLayout(this);
	cardLayout->addLayout(buildTitleRow(item, std::move(actions.remove)), 0);
	cardLayout->addWidget(buildBody(), 0);
	// Each callback is moved out of actions just once, so the struct must not be used for them
	// afterwards.
	cardLayout->addLayout(buildFileRow(item, std::move(actions.rename), std::move(actions.options)), 0);
	cardLayout->addLayout(buildInfoRow(item), 0);

	nextPatternLabel = new ElidedLabel;
	nextPatternLabel->setObjectName(QStringLiteral("tandrelNextNaming"));
	nextPatternLabel->hide();
	cardLayout->addWidget(nextPatternLabel, 0);

	// Why a take needs attention and where its working file is: text anyone
	// can read, reach with the keyboard and copy, not only a tooltip.
	attentionLabel = new QLabel;
	attentionLabel->setObjectName(QStringLiteral("tandrelCardAttention"));
	attentionLabel->setWordWrap(true);
	attentionLabel->setTextFormat(Qt::PlainText);
	attentionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
	attentionLabel->setFocusPolicy(Qt::StrongFocus);
	attentionLabel->hide();
	cardLayout->addWidget(attentionLabel, 0);

	skippedFramesLabel = new QLabel;
	skippedFramesLabel->setObjectName(QStringLiteral("tandrelSkippedFrames"));
	skippedFramesLabel->setTextFormat(Qt::PlainText);
	skippedFramesLabel->hide();
	cardLayout->addWidget(skippedFramesLabel, 0);

	// Comes last because it reaches into the preview, the meter and the file row, which the
	// builders above create.
	applyCardSize(0);
}

QHBoxLayout *RecordingCard::buildTitleRow(const DashboardItem &item, std::function<void()> removeAction)
{
	// The row's widgets get no parent here; Qt gives them to the card when the row joins the
	// card's layout.
	auto *title = new ElidedLabel;
	makeBold(title);
	title->setFullText(item.name);

	pill = new QLabel;
	pill->setObjectName(QStringLiteral("tandrelCardStatus"));
	makeBold(pill);
	pill->setAlignment(Qt::AlignCenter);

	removeButton = new QToolButton;
	removeButton->setText(QStringLiteral("×"));
	removeButton->setAccessibleName(moduleText("Card.Remove.Accessible").arg(item.name));
	removeButton->setToolTip(moduleText("Card.Remove.ToolTip"));
	connect(removeButton, &QToolButton::clicked, this, [action = std::move(removeAction)]() {
		// A card may be made without this action; the click then does nothing.
		if (action)
			action();
	});

	QHBoxLayout *row = rowLayout(5);
	row->addWidget(title, 1);
	row->addWidget(pill, 0);
	row->addWidget(removeButton, 0);
	return row;
}

QWidget *RecordingCard::buildBody()
{
	body = new QWidget;
	bodyLayout = new QHBoxLayout(body);
	bodyLayout->setContentsMargins(0, 0, 0, 0);
	bodyLayout->setSpacing(6);

	preview = new QLabel(moduleText("Card.Preview.Waiting"));
	preview->setObjectName(QStringLiteral("tandrelPreview"));
	preview->setAccessibleName(moduleText("Card.Preview.Accessible"));
	preview->setAlignment(Qt::AlignCenter);
	preview->setStyleSheet(QStringLiteral("background: #101117; color: #e5e6ef; border-radius: 5px;"));

	bodyLayout->addWidget(preview, 0);
	bodyLayout->addWidget(buildAudioArea(), 1);
	return body;
}

// The audio block is centred vertically beside (or under) the preview by
// the two stretches around it.
QWidget *RecordingCard::buildAudioArea()
{
	audioArea = new QWidget;
	// The ignored width keeps the audio texts from forcing the card wider; updateCardLayout()
	// decides from the meter's minimum width instead.
	audioArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	auto *column = new QVBoxLayout(audioArea);
	column->setContentsMargins(0, 0, 0, 0);
	column->setSpacing(2);

	auto *heading = new QLabel(moduleText("Card.Audio"));
	makeBold(heading);
	audioStatus = new QLabel(moduleText("Card.Audio.NoSignal"));
	QHBoxLayout *row = rowLayout(4);
	row->addWidget(heading, 1);
	row->addWidget(audioStatus, 0);

	meter = new MixerMeter;
	column->addStretch(0);
	column->addLayout(row);
	column->addWidget(meter, 0);
	column->addStretch(0);
	return audioArea;
}

QBoxLayout *RecordingCard::buildFileRow(const DashboardItem &item, std::function<void()> renameAction,
					std::function<void()> optionsAction)
{
	fileNameLabel = new ElidedLabel;
	fileNameLabel->setObjectName(QStringLiteral("tandrelFilename"));
	fileNameLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

	auto *rename = new QPushButton(moduleText("Card.Rename"));
	rename->setAccessibleName(moduleText("Card.Rename.Accessible").arg(item.name));
	rename->setStyleSheet(compactButtonStyle());
	connect(rename, &QPushButton::clicked, this, [action = std::move(renameAction)]() {
		if (action)
			action();
	});

	auto *options = new QPushButton(moduleText("Card.Options"));
	options->setAccessibleName(moduleText("Card.Options.Accessible").arg(item.name));
	options->setStyleSheet(compactButtonStyle());
	connect(options, &QPushButton::clicked, this, [action = std::move(optionsAction)]() {
		if (action)
			action();
	});

	// The two buttons have a layout of their own, so they stay next to each other when fileRow
	// turns vertical and puts them under the name.
	fileButtons = rowLayout(5);
	fileButtons->addWidget(rename, 0);
	fileButtons->addWidget(options, 0);
	fileRow = rowLayout(5);
	fileRow->addWidget(fileNameLabel, 1);
	fileRow->addLayout(fileButtons, 0);
	// Under the name the buttons keep their own width, at the card's right.
	fileRow->setAlignment(fileButtons, Qt::AlignRight);
	return fileRow;
}

QHBoxLayout *RecordingCard::buildInfoRow(const DashboardItem &item)
{
	auto *kind = new QLabel(item.isScene ? moduleText("Item.Scene") : moduleText("Item.Source"));

	durationLabel = new QLabel;
	durationLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
	durationLabel->setAccessibleName(moduleText("Card.Duration.Accessible"));

	patternLabel = new ElidedLabel;
	patternLabel->setObjectName(QStringLiteral("tandrelNaming"));

	QHBoxLayout *row = rowLayout(6);
	row->addWidget(kind, 0);
	row->addWidget(durationLabel, 0);
	row->addWidget(patternLabel, 1);
	return row;
}

// Index 1, for example, has margin 7 and preview width 112: side margins of 8, top and bottom
// margins of 7, spacing 5 and a preview box of 112 by 63 (112 * 9 / 16).
void RecordingCard::applyCardSize(int index)
{
	const CardSize size = cardSizeFor(index);
	const int m = size.margin;
	cardLayout->setContentsMargins(m + 1, m, m + 1, m);
	cardLayout->setSpacing(m - 2);

	const QSize box(size.previewWidth, size.previewWidth * 9 / 16);
	preview->setFixedSize(box);
	// The picture kept by the label is already scaled to the old box. Scaling it again fills the
	// new box until the next frame arrives.
	const QPixmap picture = preview->pixmap();
	// Without a picture the label shows its waiting text, which setting a pixmap would remove.
	if (!picture.isNull())
		preview->setPixmap(fitToPreview(picture, box));
	updateCardLayout();
}

// Chooses between side by side and stacked for the body and for the file row, from the card's
// present width. It has to run after anything that changes the width, the margins, the preview
// size or which parts are hidden.
void RecordingCard::updateCardLayout()
{
	const QMargins margins = cardLayout->contentsMargins();
	const int available = width() - margins.left() - margins.right();

	QBoxLayout::Direction direction = QBoxLayout::LeftToRight;
	// isHidden() tells whether the part itself was switched off. isVisible() would also be false
	// while the dock around the card is not shown, and the choice would then be wrong. With one
	// part off there is nothing to stack.
	if (!preview->isHidden() && !audioArea->isHidden()) {
		// Uses the least width the meter asks for, not its present width, which itself depends on
		// the direction chosen here.
		const int sideBySide = meter->minimumSizeHint().width() + preview->width() + bodyLayout->spacing();
		if (available < sideBySide)
			direction = QBoxLayout::TopToBottom;
	}
	if (bodyLayout->direction() != direction)
		bodyLayout->setDirection(direction);

	// The name keeps room for a dozen characters beside the buttons.
	const int nameRoom = fileNameLabel->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12;
	// With digits 8 pixels wide, a spacing of 5 and buttons 120 wide this is 96 + 5 + 120 = 221:
	// at 220 the buttons drop below the name, at 221 they stay beside it.
	const int beside = nameRoom + fileRow->spacing() + fileButtons->sizeHint().width();
	const QBoxLayout::Direction fileDirection =
		available < beside ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
	if (fileRow->direction() != fileDirection)
		fileRow->setDirection(fileDirection);
}

void RecordingCard::updateCard(const CardContent &content)
{
	updateStatusPill(content.state);
	pill->setToolTip(content.detail);
	// Both are needed: the state without a detail leaves only the pill to show it.
	const bool attention = content.state == TargetState::NeedsAttention && !content.detail.isEmpty();
	if (attention && attentionLabel->text() != content.detail) {
		attentionLabel->setText(content.detail);
		attentionLabel->setAccessibleName(content.detail);
	}
	// Hiding keeps the old text in the label, so the same detail coming back only has to be shown
	// again.
	attentionLabel->setVisible(attention);
	updateFileName(content.fileName, content.filePath, content.patternLine);
	patternLabel->setFullText(content.patternLine);
	nextPatternLabel->setFullText(content.nextPatternLine);
	nextPatternLabel->setVisible(!content.nextPatternLine.isEmpty());
	// A card kept only while its clip finishes is already off the dashboard;
	// one that needs attention can always be dismissed.
	removeButton->setEnabled(content.onDashboard || content.state == TargetState::NeedsAttention);
	// The duration appears only with a file path; without one, updateFileName() treats the name as
	// an example.
	durationLabel->setVisible(!content.filePath.isEmpty());
	durationLabel->setText(formatElapsed(content.elapsedSeconds));
}

// Text and style are checked apart, since the text can change while the attention state stays the
// same. An empty text hides the line.
void RecordingCard::showSkippedFrames(const QString &text, bool attention)
{
	if (skippedFramesLabel->text() != text) {
		skippedFramesLabel->setText(text);
		skippedFramesLabel->setAccessibleName(text);
	}
	if (skippedFramesStyled != attention) {
		skippedFramesStyled = attention;
		skippedFramesLabel->setStyleSheet(attention ? attentionTextStyle(isDarkPalette(palette())) : QString());
	}
	skippedFramesLabel->setVisible(!text.isEmpty());
}

// Style sheets are costly to apply, and this runs for every card on every
// refresh: restyle only when the state or the theme's darkness changed.
void RecordingCard::updateStatusPill(TargetState state)
{
	// Read from the palette on each pass, so a switch between a light and a dark theme restyles
	// the pill although the state is the same.
	const bool dark = isDarkPalette(palette());
	if (state == lastState && dark == lastDark)
		return;
	lastState = state;
	lastDark = dark;
	pill->setText(targetStateText(state));
	pill->setStyleSheet(statusPillStyle(state, dark));
}

void RecordingCard::updateFileName(const QString &fileName, const QString &filePath, const QString &patternLine)
{
	fileNameLabel->setFullText(fileName);
	// Without a path there is no file yet, so the tooltip presents the name as an example.
	fileWhere = filePath.isEmpty() ? moduleText("Naming.ExampleFile").arg(fileName)
				       : QDir::toNativeSeparators(filePath);
	filePatternLine = patternLine;
	// Has to follow setFullText(), which puts the bare file name into the tooltip whenever the
	// name changes.
	updateFileToolTip();
}

// Changes just the last part of the tooltip; the other parts are kept as members, so either caller
// can rebuild the whole.
void RecordingCard::showOwnOptions(const QString &line)
{
	if (line == ownOptionsLine)
		return;
	ownOptionsLine = line;
	updateFileToolTip();
}

// Joins the location, the pattern and, when there is one, the line on the card's own options: two
// or three lines in all.
void RecordingCard::updateFileToolTip()
{
	QString tip = fileWhere + QLatin1Char('\n') + filePatternLine;
	if (!ownOptionsLine.isEmpty())
		tip += QLatin1Char('\n') + ownOptionsLine;
	fileNameLabel->setToolTip(tip);
}

void RecordingCard::applyVisibility(bool previews, bool meters)
{
	preview->setVisible(previews);
	audioArea->setVisible(meters);
	// With both parts off the body goes too, so no empty row is left between the title and the
	// file name.
	body->setVisible(previews || meters);
	// A hidden part keeps no feed running. Making it visible again does not restart the feed here.
	if (!previews)
		stopPreviewFeed();
	if (!meters)
		stopAudioFeed();
	// Comes after the visibility changes, because the layout choice asks which parts are hidden.
	updateCardLayout();
}

void RecordingCard::showPreviewFrame(const QImage &frame)
{
	// The label has a fixed size, so a new frame never changes the card's layout. Setting the
	// picture replaces the waiting text.
	preview->setPixmap(fitToPreview(QPixmap::fromImage(frame), preview->size()));
}

// The feeds go first: they hold the source and callbacks into the card's data.
RecordingCard::~RecordingCard()
{
	meterFeed.reset();
	previewCapture.reset();
}

// Does nothing without a feed, so repeated calls are cheap and leave the label as it is.
void RecordingCard::stopPreviewFeed()
{
	if (!previewCapture)
		return;
	previewCapture.reset();
	// Setting the text also clears the picture.
	preview->setText(moduleText("Card.Preview.Waiting"));
}

void RecordingCard::stopAudioFeed()
{
	// Noted before the reset. The meter is cleared if there was a feed or if it is still marked
	// active without one; otherwise it is already at rest.
	const bool hadFeed = meterFeed != nullptr;
	meterFeed.reset();
	if (!hadFeed && !meterActive)
		return;
	meterActive = false;
	meter->resetLevels();
	audioStatus->setText(moduleText("Card.Audio.NoSignal"));
}

void RecordingCard::resizeEvent(QResizeEvent *event)
{
	QFrame::resizeEvent(event);
	// width() already gives the new size here, so the card rearranges itself as the dock is
	// dragged narrower or wider.
	updateCardLayout();
}
