// SPDX-License-Identifier: GPL-2.0-or-later
// A dashboard card as the user sees it: its widgets and names, how it sizes
// and lays itself out, and what each dashboard refresh shows on it.
#include "ui/recording-card.hpp"
#include "indicators/mixer-meter.hpp"
#include "ui/elided-label.hpp"
#include "widget-lookup.hpp"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Builds real RecordingCard widgets and checks what a user or a screen reader would get from them,
// finding child widgets by object name, accessible name or text and reading layouts through the
// widgets they hold. Dashboard content goes in through refresh(), or through updateCard() where a
// test needs unusual fields, and the labels, tooltips and flags are read back right after. Tests
// that depend on width or real visibility use ShownCard, because a widget that is not shown gets
// its resize events late and never counts as visible. The card is built anew in each test, so no
// test depends on another's order; slots ending in _data supply the rows for the slot of the same
// name.
const QString compactStyle = QStringLiteral("QPushButton { min-height: 0px; min-width: 0px; padding: 4px 7px; }");
const QString pattern = QStringLiteral("Pattern · {date}_{source}");

DashboardItem camera()
{
	// The last field, false, is what makes the card read "Source"; kindFollowsTheEntry passes true
	// and expects "Scene". The device text in the third field is not the kind shown on the card.
	return {QStringLiteral("uuid-cam"), QStringLiteral("Cam 1"), QStringLiteral("Video Capture Device"), false};
}

bool isBold(const QWidget *widget)
{
	// Compares for exactly Bold, so a DemiBold font fails here although it may look bold on
	// screen.
	return widget->font().weight() == QFont::Bold;
}

bool hasFixedPitchFont(const QWidget *widget)
{
	return widget->font().family() == QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

ElidedLabel *elided(RecordingCard &card, const char *objectName)
{
	// The result is null both when no label has this name and when the label is a plain QLabel.
	// The first test checks the names it needs with QVERIFY2; other callers use the pointer
	// straight away, so a renamed label crashes them instead of failing a comparison.
	return dynamic_cast<ElidedLabel *>(card.findChild<QLabel *>(QString::fromUtf8(objectName)));
}

QBoxLayout *bodyLayout(RecordingCard &card)
{
	// The preview marks the layout that turns between side by side and stacked. Moving the preview
	// into a nested layout would make the direction checks look at the wrong one.
	return layoutHolding(&card, card.previewLabel());
}

// The narrowest card that shows preview and meter side by side: its left
// and right margins, the meter's minimum width (92), the preview and the
// body's spacing (6).
int sideBySideWidth(int sizeIndex)
{
	// Valid for index 0 and 2 only: 0 gives 2*6 + 92 + 80 + 6 = 190 and 2 gives 2*10 + 92 + 160 +
	// 6 = 278. Standard has margins of 8 and a preview 112 wide, which this function does not
	// know, so index 1 would get Large's width.
	const int margin = sizeIndex == 0 ? 6 : 10;
	const int previewWidth = sizeIndex == 0 ? 80 : 160;
	return 2 * margin + 92 + previewWidth + 6;
}

QPalette paletteWithBase(const QColor &base)
{
	QPalette palette;
	// Called without a colour group, setColor changes the role for active, inactive and disabled
	// alike, so the brightness the card sees does not depend on whether its window has focus.
	palette.setColor(QPalette::Base, base);
	return palette;
}

// One dashboard refresh with the usual file name, detail and pattern line.
void refresh(RecordingCard &card, TargetState state, const QString &filePath = QString(),
	     const QString &nextLine = QString(), bool onDashboard = true)
{
	// The values are matched to the fields of CardContent by position, so a field added in the
	// middle shifts the ones after it. The 3661 seconds are 3600 + 60 + 1 and give a duration with
	// a one in each place, 01:01:01.
	card.updateCard({state, QStringLiteral("Cam 1.mkv"), filePath, QStringLiteral("detail"), pattern, nextLine,
			 3661, onDashboard});
}

// A card inside a shown window, so that resizing it runs its resize handler
// as the dock's scroll area does.
struct ShownCard {
	QWidget window;
	// The window is the parent and deletes the card, so nothing here may delete it. The window
	// member must stay declared first: members are built in order, and the card needs a finished
	// parent.
	RecordingCard *card = new RecordingCard(camera(), {}, &window);

	ShownCard()
	{
		window.resize(600, 600);
		window.show();
	}
	// The window has no layout of its own, so nothing overrides the width set here. The height is
	// the same for each call, which leaves the width as the one thing that changes between steps.
	void setCardWidth(int width) { card->resize(width, 300); }
};

} // namespace

// Lets TargetState be a test data column, as removeButtonEnabled_data uses it. It has to stand
// outside the unnamed namespace and before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(TargetState)

class TestRecordingCard : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void widgetsAreNamedForUsers();
	void rowsSpacingsAndStretches();
	void kindFollowsTheEntry();
	void buttonsRunTheirActions();
	void cardSizes_data();
	void cardSizes();
	void shownPictureFollowsTheCardSize();
	void bodyDirectionFollowsTheWidth_data();
	void bodyDirectionFollowsTheWidth();
	void fileButtonsGoUnderANarrowName();
	void visibilityOfPreviewAndMeter_data();
	void visibilityOfPreviewAndMeter();
	void pillRestylesOnlyOnStatusOrThemeChange();
	void fileTooltipAndDuration_data();
	void fileTooltipAndDuration();
	void nextLineShownOnlyWithText();
	void removeButtonEnabled_data();
	void removeButtonEnabled();
	void attentionReasonIsReachableText();
	void longTextsKeepBothEnds();
};

void TestRecordingCard::widgetsAreNamedForUsers()
{
	RecordingCard card(camera(), {});
	QCOMPARE(card.objectName(), QStringLiteral("tandrelCard"));
	QCOMPARE(card.accessibleName(), QStringLiteral("Recording card: Cam 1"));
	QCOMPARE(card.styleSheet(),
		 QStringLiteral("QFrame#tandrelCard { background: palette(base); border: 1px solid palette(mid); "
				"border-radius: 9px; }"));
	QCOMPARE(card.uuid(), QStringLiteral("uuid-cam"));

	// Every named widget, found as a user or a style sheet would find it.
	QLabel *pill = card.findChild<QLabel *>(QStringLiteral("tandrelCardStatus"));
	QLabel *preview = card.findChild<QLabel *>(QStringLiteral("tandrelPreview"));
	// Compares pointers, not properties: the accessor and the object name must lead to the same
	// widget, so a second label with the same name cannot pass unnoticed.
	QCOMPARE(pill, card.statusPill());
	QCOMPARE(preview, card.previewLabel());
	QCOMPARE(card.findChild<QWidget *>(QStringLiteral("tandrelAudioMeter")),
		 static_cast<QWidget *>(card.audioMeter()));
	for (const char *name : {"tandrelFilename", "tandrelNaming", "tandrelNextNaming"})
		QVERIFY2(elided(card, name), name);

	// The pill has no text until the first updateCard call, which has not happened in this test.
	QVERIFY(pill->text().isEmpty());
	QVERIFY(isBold(pill));
	QCOMPARE(pill->alignment(), Qt::AlignCenter);

	QCOMPARE(preview->text(), QStringLiteral("Waiting"));
	QCOMPARE(preview->accessibleName(), QStringLiteral("Video preview"));
	QCOMPARE(preview->alignment(), Qt::AlignCenter);
	QCOMPARE(preview->styleSheet(), QStringLiteral("background: #101117; color: #e5e6ef; border-radius: 5px;"));

	auto *remove = findByAccessibleName<QToolButton>(&card, QStringLiteral("Remove recording for Cam 1"));
	QVERIFY(remove);
	QCOMPARE(remove->text(), QStringLiteral("\u00d7"));
	QCOMPARE(remove->toolTip(), QStringLiteral("Remove from dashboard and finish any active clip"));

	auto *rename = findByAccessibleName<QPushButton>(&card, QStringLiteral("Rename recording for Cam 1"));
	QVERIFY(rename);
	QCOMPARE(rename->text(), QStringLiteral("Rename\u2026"));
	QCOMPARE(rename->styleSheet(), compactStyle);
	auto *options = findByAccessibleName<QPushButton>(&card, QStringLiteral("Recording options for Cam 1"));
	QVERIFY(options);
	QCOMPARE(options->text(), QStringLiteral("Recording options\u2026"));
	QCOMPARE(options->styleSheet(), compactStyle);

	auto *duration = findByAccessibleName<QLabel>(&card, QStringLiteral("Recorded video duration"));
	QVERIFY(duration);
	QVERIFY(hasFixedPitchFont(duration));
	QVERIFY(hasFixedPitchFont(elided(card, "tandrelFilename")));

	QVERIFY(isBold(findByText<QLabel>(&card, QStringLiteral("Audio"))));
	QVERIFY(findByText<QLabel>(&card, QStringLiteral("No signal")));
	// isHidden is asked here because the card is never shown: isVisible would be false for all its
	// children, while isHidden is true only for a widget that was hidden explicitly.
	QVERIFY(elided(card, "tandrelNextNaming")->isHidden());

	const QList<QLabel *> labels = card.findChildren<QLabel *>();
	// The title is looked up by its full text because that stays whole when the label shortens
	// what it shows. The cast skips plain labels, which have no full text to compare.
	auto title = std::find_if(labels.cbegin(), labels.cend(), [](QLabel *label) {
		auto *elidedLabel = dynamic_cast<ElidedLabel *>(label);
		return elidedLabel && elidedLabel->fullText() == QStringLiteral("Cam 1");
	});
	QVERIFY(title != labels.cend());
	QVERIFY(isBold(*title));
}

void TestRecordingCard::rowsSpacingsAndStretches()
{
	RecordingCard card(camera(), {});
	auto *remove = findByAccessibleName<QToolButton>(&card, QStringLiteral("Remove recording for Cam 1"));
	auto *rename = findByAccessibleName<QPushButton>(&card, QStringLiteral("Rename recording for Cam 1"));
	auto *options = findByAccessibleName<QPushButton>(&card, QStringLiteral("Recording options for Cam 1"));
	auto *duration = findByAccessibleName<QLabel>(&card, QStringLiteral("Recorded video duration"));
	auto *audioStatus = findByText<QLabel>(&card, QStringLiteral("No signal"));
	QWidget *audioArea = card.audioMeter()->parentWidget();

	// The spacing belongs to the layout that holds the widget, the stretch to the widget's own
	// place in that layout. A widget moved to another row therefore shows up as a wrong spacing
	// even if its stretch is kept.
	struct Placement {
		QWidget *widget;
		int spacing;
		int stretch;
	};
	// Where a row has an entry with stretch 1, that entry takes the width left over and its
	// neighbours with 0 stay near their size hints. This is why the file name, the pattern line,
	// the audio area and the "Audio" heading grow with the card while buttons and preview do not.
	const Placement placements[] = {
		{card.statusPill(), 5, 0},
		{remove, 5, 0},
		{elided(card, "tandrelFilename"), 5, 1},
		{rename, 5, 0},
		{options, 5, 0},
		{duration, 6, 0},
		{elided(card, "tandrelNaming"), 6, 1},
		{card.previewLabel(), 6, 0},
		{audioArea, 6, 1},
		{findByText<QLabel>(&card, QStringLiteral("Audio")), 4, 1},
		{audioStatus, 4, 0},
		{card.audioMeter(), 2, 0},
		{elided(card, "tandrelNextNaming"), 3, 0},
	};
	for (const Placement &placement : placements) {
		QBoxLayout *layout = layoutHolding(&card, placement.widget);
		// The check comes before the layout is used, since a widget that sits in no layout would
		// otherwise be a null dereference. Widgets without an object name give an empty message
		// here.
		QVERIFY2(layout, qPrintable(placement.widget->objectName()));
		QCOMPARE(layout->spacing(), placement.spacing);
		QCOMPARE(stretchOf(layout, placement.widget), placement.stretch);
	}

	QCOMPARE(bodyLayout(card)->contentsMargins(), QMargins());
	QCOMPARE(audioArea->layout()->contentsMargins(), QMargins());
	// With Ignored the layout disregards the audio area's width hint, so its texts cannot claim
	// width from the preview beside it.
	QCOMPARE(audioArea->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
	QCOMPARE(audioArea->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);

	// The audio block sits between two stretches that centre it vertically.
	auto *column = qobject_cast<QBoxLayout *>(audioArea->layout());
	// Four items means one stretch at each end and two items of content between them. Both
	// stretches have factor 0, so neither end gets more of the spare height than the other.
	QCOMPARE(column->count(), 4);
	QVERIFY(column->itemAt(0)->spacerItem() && column->itemAt(3)->spacerItem());
	QCOMPARE(column->stretch(0), 0);
	QCOMPARE(column->stretch(3), 0);
}

void TestRecordingCard::kindFollowsTheEntry()
{
	RecordingCard source(camera(), {});
	RecordingCard scene({QStringLiteral("uuid-scene"), QStringLiteral("Main"), QStringLiteral("Scene"), true}, {});
	QVERIFY(findByText<QLabel>(&source, QStringLiteral("Source")));
	QVERIFY(!findByText<QLabel>(&source, QStringLiteral("Scene")));
	QVERIFY(findByText<QLabel>(&scene, QStringLiteral("Scene")));
	QCOMPARE(scene.accessibleName(), QStringLiteral("Recording card: Main"));
}

void TestRecordingCard::buttonsRunTheirActions()
{
	// Each button runs its own action and no other.
	QStringList ran;
	// The actions capture the list by reference, so it has to be declared before the card and
	// outlive it. click() runs the connected code before it returns, which is why the list can be
	// compared right after the last click without an event loop.
	CardActions actions;
	actions.rename = [&ran]() {
		ran.append(QStringLiteral("rename"));
	};
	actions.options = [&ran]() {
		ran.append(QStringLiteral("options"));
	};
	actions.remove = [&ran]() {
		ran.append(QStringLiteral("remove"));
	};
	RecordingCard card(camera(), std::move(actions));
	findByAccessibleName<QPushButton>(&card, QStringLiteral("Rename recording for Cam 1"))->click();
	findByAccessibleName<QPushButton>(&card, QStringLiteral("Recording options for Cam 1"))->click();
	findByAccessibleName<QToolButton>(&card, QStringLiteral("Remove recording for Cam 1"))->click();
	QCOMPARE(ran, QStringList({QStringLiteral("rename"), QStringLiteral("options"), QStringLiteral("remove")}));
}

void TestRecordingCard::cardSizes_data()
{
	// The three previews share the 16:9 shape: 80x45, 112x63 and 160x90. The rows for 7 and -1 fix
	// the fallback to Large; -1 is also what a Qt combo box reports when nothing is selected.
	QTest::addColumn<int>("index");
	QTest::addColumn<QMargins>("margins");
	QTest::addColumn<int>("spacing");
	QTest::addColumn<QSize>("preview");
	QTest::newRow("Compact") << 0 << QMargins(6, 5, 6, 5) << 3 << QSize(80, 45);
	QTest::newRow("Standard") << 1 << QMargins(8, 7, 8, 7) << 5 << QSize(112, 63);
	QTest::newRow("Large") << 2 << QMargins(10, 9, 10, 9) << 7 << QSize(160, 90);
	QTest::newRow("out of range is Large") << 7 << QMargins(10, 9, 10, 9) << 7 << QSize(160, 90);
	QTest::newRow("no selection is Large") << -1 << QMargins(10, 9, 10, 9) << 7 << QSize(160, 90);
}

void TestRecordingCard::cardSizes()
{
	QFETCH(int, index);
	QFETCH(QMargins, margins);
	QFETCH(int, spacing);
	QFETCH(QSize, preview);

	RecordingCard card(camera(), {});
	// Start from a size other than the expected one, so each row changes it.
	card.applyCardSize(index == 1 ? 0 : 1);
	// The rows for 7 and -1 arrive here from Standard, so a card that merely ignored a bad index
	// would still have a 112x63 preview and fail.
	card.applyCardSize(index);
	QCOMPARE(card.layout()->contentsMargins(), margins);
	QCOMPARE(card.layout()->spacing(), spacing);
	// Size, minimum and maximum together show that the preview is fixed: with only the size right,
	// the layout could still stretch or squeeze it later.
	QCOMPARE(card.previewLabel()->size(), preview);
	QCOMPARE(card.previewLabel()->minimumSize(), preview);
	QCOMPARE(card.previewLabel()->maximumSize(), preview);
}

void TestRecordingCard::shownPictureFollowsTheCardSize()
{
	RecordingCard card(camera(), {});
	QLabel *preview = card.previewLabel();

	// Without a picture, resizing leaves the waiting text alone.
	card.applyCardSize(2);
	QVERIFY(preview->pixmap().isNull());
	QCOMPARE(preview->text(), QStringLiteral("Waiting"));

	card.applyCardSize(0);
	// The frame has the preview's own shape, 1920/80 = 1080/45 = 24, so the scaled picture fills
	// 80x45 exactly and its size can be compared without allowing for borders.
	QImage frame(1920, 1080, QImage::Format_RGB32);
	frame.fill(Qt::darkCyan);
	card.showPreviewFrame(frame);
	QCOMPARE(preview->pixmap().size(), QSize(80, 45));

	card.applyCardSize(2);
	// No new frame is passed in between, so the card itself must bring the picture to the new
	// size. Pixel (80, 45) lies just outside the old 80x45 picture, whose last pixel is (79, 44),
	// so the colour there proves that the picture was scaled up.
	QCOMPARE(preview->pixmap().size(), QSize(160, 90));
	QCOMPARE(preview->pixmap().toImage().pixelColor(80, 45), QColor(Qt::darkCyan));
}

void TestRecordingCard::bodyDirectionFollowsTheWidth_data()
{
	QTest::addColumn<int>("index");
	QTest::addColumn<int>("width");
	QTest::addColumn<bool>("sideBySide");
	// The rows surround each limit: 189, 190 and 191 for Compact, 277, 278 and 279 for Large. An
	// off-by-one in the comparison or a changed margin fails at least one of them.
	const int compact = sideBySideWidth(0);
	const int large = sideBySideWidth(2);
	QTest::newRow("Compact, one pixel short") << 0 << compact - 1 << false;
	QTest::newRow("Compact, exact fit") << 0 << compact << true;
	QTest::newRow("Compact, wider") << 0 << compact + 1 << true;
	QTest::newRow("Large, one pixel short") << 2 << large - 1 << false;
	QTest::newRow("Large, exact fit") << 2 << large << true;
	QTest::newRow("Large, wider") << 2 << large + 1 << true;
}

void TestRecordingCard::bodyDirectionFollowsTheWidth()
{
	QFETCH(int, index);
	QFETCH(int, width);
	QFETCH(bool, sideBySide);

	ShownCard shown;
	RecordingCard &card = *shown.card;
	card.applyCardSize(index);
	const QBoxLayout::Direction expected = sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;

	// Reached from both sides: a dock narrowed onto the width, and one widened onto it.
	for (int start : {400, 100}) {
		shown.setCardWidth(start);
		shown.setCardWidth(width);
		// Guards the test itself: a minimum width on the card would clamp the resize, and the
		// direction would then be judged at a width other than the row's. The starts 400 and 100
		// lie above and below both limits, so the layout has to turn on one of the two approaches.
		QCOMPARE(card.width(), width);
		QCOMPARE(bodyLayout(card)->direction(), expected);
	}

	// Changing the dashboard size at a fixed width decides again at once.
	const int otherIndex = index == 0 ? 2 : 0;
	card.applyCardSize(otherIndex);
	// At 189 to 191 pixels the switch to Large needs 278 and must stack. At 277 to 279 the switch
	// to Compact needs only 190 and must go side by side. No resize happens here, so applyCardSize
	// has to decide the direction itself.
	QCOMPARE(bodyLayout(card)->direction(),
		 width >= sideBySideWidth(otherIndex) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
	card.applyCardSize(index);
	QCOMPARE(bodyLayout(card)->direction(), expected);
}

// A narrow dock keeps the file name readable: the buttons beside it move
// under it, at the card's right, and come back when the card widens.
void TestRecordingCard::fileButtonsGoUnderANarrowName()
{
	ShownCard shown;
	RecordingCard &card = *shown.card;
	refresh(card, TargetState::Recording);
	ElidedLabel *fileName = elided(card, "tandrelFilename");
	auto *rename = findByAccessibleName<QPushButton>(&card, QStringLiteral("Rename recording for Cam 1"));
	auto *options = findByAccessibleName<QPushButton>(&card, QStringLiteral("Recording options for Cam 1"));
	// The file name uses the fixed-pitch font, so twelve times the width of one digit stands for
	// any twelve of its ordinary characters.
	const int dozenCharacters = fileName->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12;

	for (int width : {220, 600, 220}) {
		shown.setCardWidth(width);
		QVERIFY(QTest::qWaitFor([&card]() { return !card.layout()->geometry().isEmpty(); }));
		// Runs the pending layout now. Without it the geometries read below could still be those
		// of the previous width.
		card.layout()->activate();
		const bool under = width == 220;
		// Compared as a bool so that both outcomes are checked: under the name at 220, and not
		// under it at 600. The second 220 shows that the move also works after the buttons have
		// been back beside the name.
		QCOMPARE(rename->geometry().top() >= fileName->geometry().bottom(), under);
		QCOMPARE(options->geometry().top(), rename->geometry().top());
		QVERIFY(rename->geometry().right() < options->geometry().left());
		QVERIFY(fileName->width() >= dozenCharacters);
		if (under)
			QCOMPARE(options->geometry().right(), card.contentsRect().right() - 6);
	}
}

void TestRecordingCard::visibilityOfPreviewAndMeter_data()
{
	QTest::addColumn<bool>("previews");
	QTest::addColumn<bool>("meters");
	QTest::addColumn<QBoxLayout::Direction>("narrowDirection");
	// Stacking needs both parts visible and too little width. With one of them hidden there is
	// nothing to share the width with, so the direction is left to right even on a narrow card.
	QTest::newRow("both") << true << true << QBoxLayout::TopToBottom;
	QTest::newRow("previews only") << true << false << QBoxLayout::LeftToRight;
	QTest::newRow("meters only") << false << true << QBoxLayout::LeftToRight;
	QTest::newRow("neither") << false << false << QBoxLayout::LeftToRight;
}

void TestRecordingCard::visibilityOfPreviewAndMeter()
{
	QFETCH(bool, previews);
	QFETCH(bool, meters);
	QFETCH(QBoxLayout::Direction, narrowDirection);

	ShownCard shown;
	RecordingCard &card = *shown.card;
	card.applyCardSize(2);
	// 150 is well below the 278 that Large needs, so the card is stacked before anything is
	// hidden, and a change of direction below comes from applyVisibility alone.
	shown.setCardWidth(150);
	QCOMPARE(bodyLayout(card)->direction(), QBoxLayout::TopToBottom);

	card.applyVisibility(previews, meters);
	QCOMPARE(card.previewLabel()->isVisible(), previews);
	QCOMPARE(card.audioMeter()->parentWidget()->isVisible(), meters);
	// The widget around both parts is hidden when neither is shown, so it leaves no empty gap in
	// the card.
	QCOMPARE(card.previewLabel()->parentWidget()->isVisible(), previews || meters);
	QCOMPARE(bodyLayout(card)->direction(), narrowDirection);
	QCOMPARE(card.previewLabel()->text(), QStringLiteral("Waiting"));
	QVERIFY(findByText<QLabel>(&card, QStringLiteral("No signal")));

	// Switching both back on restores the narrow card's stacked layout.
	card.applyVisibility(true, true);
	QVERIFY(card.previewLabel()->isVisible());
	QVERIFY(card.audioMeter()->isVisible());
	QCOMPARE(bodyLayout(card)->direction(), QBoxLayout::TopToBottom);
}

void TestRecordingCard::pillRestylesOnlyOnStatusOrThemeChange()
{
	const QString redLight =
		QStringLiteral("QLabel {color: #8a162a; background: #fde1e6; padding: 2px 5px; border-radius: 6px;}");
	const QString redDark =
		QStringLiteral("QLabel {color: #ffd7dc; background: #662634; padding: 2px 5px; border-radius: 6px;}");
	// A style the card would never set serves as a marker: if it is still there after a refresh,
	// the card did not restyle the pill; if it is gone, it did.
	const QString behindTheBack = QStringLiteral("QLabel { color: blue; }");

	RecordingCard card(camera(), {});
	QLabel *pill = card.statusPill();
	card.setPalette(paletteWithBase(QColor(0xf8, 0xf8, 0xf8)));

	refresh(card, TargetState::Recording);
	QCOMPARE(pill->text(), QStringLiteral("Recording"));
	QCOMPARE(pill->styleSheet(), redLight);

	// Same state, same theme: the style is not applied again, but the
	// tooltip is always current.
	pill->setStyleSheet(behindTheBack);
	CardContent newDetail;
	newDetail.state = TargetState::Recording;
	newDetail.detail = QStringLiteral("new detail");
	card.updateCard(newDetail);
	QCOMPARE(pill->styleSheet(), behindTheBack);
	QCOMPARE(pill->toolTip(), QStringLiteral("new detail"));

	// The host switches to a dark theme: the unchanged state is restyled.
	card.setPalette(paletteWithBase(QColor(0x1f, 0x1e, 0x26)));
	// The theme change is checked after a refresh, not straight after setPalette. The marker is
	// still on the pill here, so the state alone, unchanged since the last style, would have left
	// it in place.
	refresh(card, TargetState::Recording);
	QCOMPARE(pill->styleSheet(), redDark);
	QCOMPARE(pill->text(), QStringLiteral("Recording"));

	pill->setStyleSheet(behindTheBack);
	refresh(card, TargetState::Recording);
	QCOMPARE(pill->styleSheet(), behindTheBack);

	// A new state on the same theme is restyled too.
	refresh(card, TargetState::Saved);
	QCOMPARE(pill->text(), QStringLiteral("Saved"));
	QCOMPARE(pill->styleSheet(),
		 QStringLiteral("QLabel {color: #b4f1cb; background: #174b38; padding: 2px 5px; border-radius: 6px;}"));

	// And back to light.
	card.setPalette(paletteWithBase(Qt::white));
	refresh(card, TargetState::Saved);
	QCOMPARE(pill->styleSheet(),
		 QStringLiteral("QLabel {color: #0e5734; background: #d9f4e5; padding: 2px 5px; border-radius: 6px;}"));
}

void TestRecordingCard::fileTooltipAndDuration_data()
{
	QTest::addColumn<QString>("filePath");
	QTest::addColumn<QString>("firstLine");
	QTest::addColumn<bool>("durationShown");
	const QString path = QStringLiteral("/home/me/Videos/Tandrel/Cam 1.mkv");
	// The tooltip shows the path with the platform's separators, so on Windows the expected line
	// has backslashes although the path is passed with slashes.
	QTest::newRow("recording") << path << QDir::toNativeSeparators(path) << true;
	QTest::newRow("no file yet") << QString() << QStringLiteral("Example \u00b7 Cam 1.mkv") << false;
}

void TestRecordingCard::fileTooltipAndDuration()
{
	QFETCH(QString, filePath);
	QFETCH(QString, firstLine);
	QFETCH(bool, durationShown);

	RecordingCard card(camera(), {});
	refresh(card, TargetState::Recording, filePath);

	ElidedLabel *fileName = elided(card, "tandrelFilename");
	QCOMPARE(fileName->fullText(), QStringLiteral("Cam 1.mkv"));
	QCOMPARE(fileName->toolTip(), firstLine + QLatin1Char('\n') + pattern);
	QCOMPARE(elided(card, "tandrelNaming")->fullText(), pattern);

	auto *duration = findByAccessibleName<QLabel>(&card, QStringLiteral("Recorded video duration"));
	// Both rows pass the same 3661 seconds, so it is the file path that decides whether the
	// duration shows, not the number.
	QCOMPARE(duration->isHidden(), !durationShown);
	if (durationShown)
		QCOMPARE(duration->text(), QStringLiteral("01:01:01"));

	// The card's own options are a third line, kept over refreshes until
	// they go.
	const QString ownOptions = QStringLiteral("Own options \u00b7 x264");
	// The tooltip must change in this call, without waiting for a refresh. The refresh that
	// follows carries no options of its own and must not drop the line; an empty string takes it
	// away.
	card.showOwnOptions(ownOptions);
	QCOMPARE(fileName->toolTip(), firstLine + QLatin1Char('\n') + pattern + QLatin1Char('\n') + ownOptions);
	refresh(card, TargetState::Recording, filePath);
	QCOMPARE(fileName->toolTip(), firstLine + QLatin1Char('\n') + pattern + QLatin1Char('\n') + ownOptions);
	card.showOwnOptions(QString());
	QCOMPARE(fileName->toolTip(), firstLine + QLatin1Char('\n') + pattern);

	// The other form replaces it on the next refresh.
	refresh(card, TargetState::Recording, filePath.isEmpty() ? QStringLiteral("/tmp/x.mkv") : QString());
	// The row's path is swapped for its opposite: a recording loses its file and a card without
	// one gets /tmp/x.mkv. The duration's visibility must flip, and the tooltip must no longer
	// begin with the old first line.
	QCOMPARE(duration->isHidden(), durationShown);
	QVERIFY(!fileName->toolTip().startsWith(firstLine));
}

void TestRecordingCard::nextLineShownOnlyWithText()
{
	RecordingCard card(camera(), {});
	ElidedLabel *next = elided(card, "tandrelNextNaming");
	const QString nextLine = QStringLiteral("Next · {source}_{clip}");

	refresh(card, TargetState::Recording, QString(), nextLine);
	QVERIFY(!next->isHidden());
	QCOMPARE(next->fullText(), nextLine);

	refresh(card, TargetState::Recording);
	QVERIFY(next->isHidden());
	// The text is cleared as well as hidden, so a stale pattern cannot be found in the label
	// later.
	QVERIFY(next->fullText().isEmpty());
}

void TestRecordingCard::removeButtonEnabled_data()
{
	QTest::addColumn<TargetState>("state");
	QTest::addColumn<bool>("onDashboard");
	QTest::addColumn<bool>("enabled");
	// The rows add up to one rule: the button works while the card is on the dashboard, and after
	// removal only if it needs attention. Finishing, recording and saved cards that were already
	// removed cannot be removed again.
	QTest::newRow("on the dashboard") << TargetState::Recording << true << true;
	QTest::newRow("needs attention, on the dashboard") << TargetState::NeedsAttention << true << true;
	QTest::newRow("finishing after removal") << TargetState::Finishing << false << false;
	QTest::newRow("recording after removal") << TargetState::Recording << false << false;
	QTest::newRow("needs attention after removal") << TargetState::NeedsAttention << false << true;
	QTest::newRow("saved after removal") << TargetState::Saved << false << false;
}

void TestRecordingCard::removeButtonEnabled()
{
	QFETCH(TargetState, state);
	QFETCH(bool, onDashboard);
	QFETCH(bool, enabled);

	RecordingCard card(camera(), {});
	auto *remove = findByAccessibleName<QToolButton>(&card, QStringLiteral("Remove recording for Cam 1"));
	// Start from the opposite state, so each row shows a change.
	refresh(card, enabled ? TargetState::Finishing : TargetState::Recording, QString(), QString(), !enabled);
	// Confirms the starting point. A row that expects an enabled button starts from a removed,
	// finishing card; one that expects a disabled button starts from a recording card on the
	// dashboard.
	QCOMPARE(remove->isEnabled(), !enabled);
	refresh(card, state, QString(), QString(), onDashboard);
	QCOMPARE(remove->isEnabled(), enabled);
}

// A failed take's reason and working file: visible, selectable, reachable by
// Tab and named for screen readers; gone once the card is in another state.
void TestRecordingCard::attentionReasonIsReachableText()
{
	RecordingCard card(camera(), {});
	auto *reason = card.findChild<QLabel *>(QStringLiteral("tandrelCardAttention"));
	QVERIFY(reason);
	const QString detail =
		QStringLiteral("The disk is full.\nCheck the working file at /rec/.tandrel-Ab12Cd/Cam 1.mkv");

	card.updateCard({TargetState::NeedsAttention,
			 QStringLiteral("Cam 1.mkv"),
			 QStringLiteral("/rec/x.mkv"),
			 detail,
			 pattern,
			 {},
			 12});
	QVERIFY(!reason->isHidden());
	QCOMPARE(reason->text(), detail);
	QCOMPARE(reason->accessibleName(), detail);
	QVERIFY(reason->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
	QVERIFY(reason->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
	// Tests the Tab bit and not equality, because a policy such as StrongFocus accepts Tab along
	// with clicks.
	QVERIFY(reason->focusPolicy() & Qt::TabFocus);

	refresh(card, TargetState::Saved, QStringLiteral("/rec/Cam 1.mkv"));
	QVERIFY(reason->isHidden());
}

void TestRecordingCard::longTextsKeepBothEnds()
{
	ShownCard shown;
	RecordingCard &card = *shown.card;
	shown.setCardWidth(220);

	const QString longName =
		QStringLiteral("2024-05-01_12-00-00_A camera with a very long name that cannot fit_Take 3_Clip 12.mkv");
	const QString longPattern = QStringLiteral(
		"Pattern · {date}_{time}_{collection}_{scene}_{source}_Take {session}_Clip {clip}_final");
	card.updateCard({TargetState::Recording, longName, QStringLiteral("/rec/x.mkv"), {}, longPattern, {}, 5});

	ElidedLabel *fileName = elided(card, "tandrelFilename");
	ElidedLabel *patternLine = elided(card, "tandrelNaming");
	for (ElidedLabel *label : {fileName, patternLine}) {
		const QString shownText = label->text();
		// Neither long text contains an ellipsis of its own, so finding one proves that the label
		// shortened it. The width check below then shows that the shortened text really fits the
		// label.
		QVERIFY2(shownText.contains(QChar(0x2026)), qPrintable(shownText));
		QVERIFY(shownText.length() < label->fullText().length());
		QVERIFY(label->fontMetrics().horizontalAdvance(shownText) <= label->contentsRect().width());
		QCOMPARE(label->accessibleName(), label->fullText());
	}
	QVERIFY(fileName->text().startsWith(QStringLiteral("2024")));
	QVERIFY(fileName->text().endsWith(QStringLiteral(".mkv")));
	QVERIFY(patternLine->text().startsWith(QStringLiteral("Pattern")));
	QVERIFY(patternLine->text().endsWith(QStringLiteral("final")));
	QCOMPARE(patternLine->toolTip(), longPattern);

	// A wider card shows the whole pattern again.
	shown.window.resize(1600, 600);
	shown.setCardWidth(1500);
	// The label must work from its full text when it widens; shortening what it already shows
	// could never bring the middle back.
	QCOMPARE(patternLine->text(), longPattern);
}

// Creates a QApplication before the tests run, which widgets need. The generated moc file has to
// be included after it because the test class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestRecordingCard)
#include "test-recording-card.moc"
