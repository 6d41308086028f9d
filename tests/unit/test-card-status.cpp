// SPDX-License-Identifier: GPL-2.0-or-later
// The card's presentation rules on their own: what each state is called and
// which colours it is drawn in, when a palette counts as dark, and how
// recorded time reads.
#include "ui/card-status.hpp"

#include <QPalette>
#include <QTest>

namespace {

// Builds the whole expected style sheet; the tests compare it as one string, so even a changed
// space in what statusPillStyle returns fails a row.
QString pillStyle(const char *foreground, const char *background)
{
	return QStringLiteral("QLabel {color: %1; background: %2; padding: 2px 5px; border-radius: 6px;}")
		.arg(QLatin1String(foreground), QLatin1String(background));
}

// setColor without a group writes the base colour to all colour groups, so the answer does not
// hang on which group is current; the colour group test then overrides one of them.
QPalette paletteWithBase(const QColor &base)
{
	QPalette palette;
	palette.setColor(QPalette::Base, base);
	return palette;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry a TargetState; it has to stand at file scope, ahead of
// the first use as a column type.
Q_DECLARE_METATYPE(TargetState)

class TestCardStatus : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void pillPerStateAndTheme_data();
	void pillPerStateAndTheme();
	void darknessFollowsBaseLightness_data();
	void darknessFollowsBaseLightness();
	void darknessReadsTheCurrentColourGroup();
	void elapsedTime_data();
	void elapsedTime();
};

void TestCardStatus::pillPerStateAndTheme_data()
{
	QTest::addColumn<TargetState>("state");
	QTest::addColumn<QString>("text");
	QTest::addColumn<QString>("light");
	QTest::addColumn<QString>("dark");

	const QString redLight = pillStyle("#8a162a", "#fde1e6");
	const QString redDark = pillStyle("#ffd7dc", "#662634");
	const QString amberLight = pillStyle("#694200", "#fff0d1");
	const QString amberDark = pillStyle("#ffe0a1", "#514126");
	// The palette(...) references are resolved by Qt against the widget's own palette, so one
	// string serves for both the light and the dark column.
	const QString neutral = pillStyle("palette(text)", "palette(alternate-base)");

	using S = TargetState;
	QTest::newRow("Recording") << S::Recording << "Recording" << redLight << redDark;
	QTest::newRow("Needs attention") << S::NeedsAttention << "Needs attention" << redLight << redDark;
	QTest::newRow("Saved") << S::Saved << "Saved" << pillStyle("#0e5734", "#d9f4e5")
			       << pillStyle("#b4f1cb", "#174b38");
	QTest::newRow("No new video") << S::NoNewVideo << "No new video" << amberLight << amberDark;
	QTest::newRow("Paused") << S::Paused << "Paused" << amberLight << amberDark;
	QTest::newRow("Waiting") << S::Waiting << "Waiting" << amberLight << amberDark;
	QTest::newRow("Restarting") << S::Restarting << "Restarting" << amberLight << amberDark;
	QTest::newRow("Selected") << S::Selected << "Selected" << neutral << neutral;
	QTest::newRow("Starting") << S::Starting << "Starting" << neutral << neutral;
	QTest::newRow("Finishing") << S::Finishing << "Finishing" << neutral << neutral;
	QTest::newRow("Stopped") << S::Stopped << "Stopped" << neutral << neutral;
}

// Both themes are checked from one row, so a state whose light and dark colours are swapped fails
// here.
void TestCardStatus::pillPerStateAndTheme()
{
	QFETCH(TargetState, state);
	QFETCH(QString, text);
	QFETCH(QString, light);
	QFETCH(QString, dark);
	QCOMPARE(targetStateText(state), text);
	QCOMPARE(statusPillStyle(state, false), light);
	QCOMPARE(statusPillStyle(state, true), dark);
}

void TestCardStatus::darknessFollowsBaseLightness_data()
{
	QTest::addColumn<QColor>("base");
	QTest::addColumn<bool>("dark");
	QTest::newRow("white") << QColor(Qt::white) << false;
	QTest::newRow("black") << QColor(Qt::black) << true;
	// 128 and 127 pin the limit from both sides: a lightness of 128 is still light, the next lower
	// value is dark.
	QTest::newRow("lightness 128") << QColor::fromHsl(0, 0, 128) << false;
	QTest::newRow("lightness 127") << QColor::fromHsl(0, 0, 127) << true;
	// HSL lightness decides, not the HSV value or the perceived luminance:
	// olive is bright by both of those but dark here, and lavender the reverse.
	QTest::newRow("olive") << QColor(200, 200, 0) << true;
	// HSL lightness is the mean of the largest and smallest channel: (255 + 100) / 2 is about 177
	// here, so light, while olive gets (200 + 0) / 2 = 100, so dark.
	QTest::newRow("lavender") << QColor(100, 100, 255) << false;
}

void TestCardStatus::darknessFollowsBaseLightness()
{
	QFETCH(QColor, base);
	QFETCH(bool, dark);
	QCOMPARE(isDarkPalette(paletteWithBase(base)), dark);
}

void TestCardStatus::darknessReadsTheCurrentColourGroup()
{
	QPalette palette = paletteWithBase(Qt::white);
	// The base is now white in every group but Inactive. Switching the current group is then the
	// one change between the two checks, so an isDarkPalette that read a fixed group would fail
	// one of them.
	palette.setColor(QPalette::Inactive, QPalette::Base, Qt::black);
	palette.setCurrentColorGroup(QPalette::Active);
	QVERIFY(!isDarkPalette(palette));
	palette.setCurrentColorGroup(QPalette::Inactive);
	QVERIFY(isDarkPalette(palette));
}

void TestCardStatus::elapsedTime_data()
{
	QTest::addColumn<qint64>("seconds");
	QTest::addColumn<QString>("shown");
	// The cast is needed because a test value must have exactly its column's type; a plain 0 would
	// be an int.
	QTest::newRow("nothing") << qint64(0) << "00:00:00";
	QTest::newRow("59 s") << qint64(59) << "00:00:59";
	QTest::newRow("one minute") << qint64(60) << "00:01:00";
	QTest::newRow("1 h 1 min 1 s") << qint64(3661) << "01:01:01";
	QTest::newRow("just under a day") << qint64(86399) << "23:59:59";
	// 360000 / 3600 = 100: the hours are not reduced by days, and their field grows past two
	// digits.
	QTest::newRow("100 h, not wrapped") << qint64(360000) << "100:00:00";
	// A negative duration is shown as zero, without a minus sign.
	QTest::newRow("clock stepped back") << qint64(-5) << "00:00:00";
}

void TestCardStatus::elapsedTime()
{
	QFETCH(qint64, seconds);
	QFETCH(QString, shown);
	QCOMPARE(formatElapsed(seconds), shown);
}

// Creates a GUI application before the tests run, as the default palette that paletteWithBase
// starts from belongs to one.
QTEST_MAIN(TestCardStatus)
#include "test-card-status.moc"
