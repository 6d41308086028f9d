// SPDX-License-Identifier: GPL-2.0-or-later
// The card's level meter: what it reads from a level record over time
// (driven by a clock of the test's own), what it paints where, how big it
// wants to be, and the colours and font it takes from the host.
#include "indicators/mixer-meter.hpp"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>

namespace {

// Drives a MixerMeter subclass whose clock moves only when a test moves it, so decay, hold and
// flash times can be checked to the tick without waiting. A test advances the clock, feeds a level
// record and then reads the state through channelState(), the peakDb property and the accessible
// description, or renders the widget into an image and compares single pixels. The meter measures
// elapsed time between feeds, so advance() has to come before the feed that should see the time
// pass. Style and font reach the meter with each feed, while readMeterStyle() is also tested on
// its own with plain widgets as dock and host.
constexpr int64_t nsPerSecond = 1000000000;
constexpr double defaultDecay = 23.53;

// Each argument is expanded twice, so pass no expression with side effects. QVERIFY2 returns from
// the enclosing function on failure, which limits the macro to functions returning void. A NaN
// fails too, because its comparison with the tolerance is false.
#define COMPARE_NEAR(actual, expected, tolerance)                            \
	QVERIFY2(std::abs(double(actual) - double(expected)) <= (tolerance), \
		 qPrintable(QStringLiteral("%1 is not within %2 of %3")      \
				    .arg(double(actual))                     \
				    .arg(double(tolerance))                  \
				    .arg(double(expected))))

// A meter on a clock the test moves, counting its repaints.
class DrivenMeter : public MixerMeter {
public:
	// The base class is built first, so meterStyle() already holds the meter's defaults. Feeding
	// them back unchanged means an ordinary feed is no style change, which the repaint counts
	// depend on.
	DrivenMeter() : feedStyle(meterStyle()) {}

	// Returns what updateLevels() gives back: the highest channel reading in whole decibels, as
	// readings() checks.
	int feed(const MeterLevels &levels, double decayRate = defaultDecay, int channelCount = 2)
	{
		return updateLevels(levels, channelCount, decayRate, feedStyle);
	}
	// Rounds to whole nanoseconds, so repeated ticks add up exactly: 25 advances of 0.04 s are one
	// second, and tests can stand right on a time limit.
	void advance(double seconds) { clock += std::llround(seconds * nsPerSecond); }
	// Silence, one live-view tick at a time, until `seconds` have passed.
	void feedSilenceFor(double seconds)
	{
		// Rounded, not truncated: a quotient that lands just below a whole number, such as 23.999…
		// for 0.96 s, must still give 24 ticks.
		for (int tick = 0; tick < std::lround(seconds / 0.04); tick++) {
			advance(0.04);
			feed(MeterLevels());
		}
	}

	// Tests change this in place; the meter sees the change only with the next feed.
	MeterStyle feedStyle;
	// Starts at 1000 s, so a time stamp of zero, which resetLevels() leaves in clipUntil, lies
	// well in the past.
	int64_t clock = 1000 * nsPerSecond;
	int paints = 0;

protected:
	// The meter's only source of time here; without this override the tests would depend on real
	// time.
	int64_t steadyNow() const override { return clock; }
	// Counts, then draws as usual. Rendering through paint() comes this way as well and raises the
	// count.
	void paintEvent(QPaintEvent *event) override
	{
		paints++;
		MixerMeter::paintEvent(event);
	}
};

// Inverse of 20·log10(a): -20 dB gives 0.1 and -6 dB about 0.501. The result is rounded to float,
// hence the small tolerances where a level is read back.
float amplitude(double decibels)
{
	return float(std::pow(10.0, decibels / 20.0));
}

MeterLevels peaks(float left, float right = 0.0f)
{
	MeterLevels levels;
	levels.peak[0] = left;
	levels.peak[1] = right;
	return levels;
}

// The peak stays at its default, so the bar rests at the floor while the RMS mark moves alone.
MeterLevels rmsOnly(float left)
{
	MeterLevels levels;
	levels.rms[0] = left;
	return levels;
}

// Nine colours that tell every part of the drawing apart.
MeterStyle distinctStyle(const QFont &font)
{
	MeterStyle style;
	style.backgroundNominalColor = QColor(0x10, 0x40, 0x10);
	style.backgroundWarningColor = QColor(0x40, 0x40, 0x10);
	style.backgroundErrorColor = QColor(0x40, 0x10, 0x10);
	style.foregroundNominalColor = QColor(0x20, 0xf0, 0x20);
	style.foregroundWarningColor = QColor(0xf0, 0xf0, 0x20);
	style.foregroundErrorColor = QColor(0xf0, 0x20, 0x20);
	style.magnitudeColor = QColor(0x20, 0x20, 0xf0);
	style.majorTickColor = QColor(0xfe, 0xfe, 0xfe);
	style.minorTickColor = QColor(0x80, 0x80, 0x80);
	// Callers pass the meter's current font, so taking this style changes colours only and a
	// height already set from sizeHint() stays right.
	style.font = font;
	return style;
}

QImage paint(MixerMeter &meter)
{
	QImage image(meter.size(), QImage::Format_ARGB32);
	// With DrawChildren alone the window background is left out, so pixels the meter does not
	// paint stay transparent. The tests recognise gaps by an alpha of 0. The image has the
	// widget's size, so resize the meter first.
	image.fill(Qt::transparent);
	meter.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
	return image;
}

// Sets the three roles the defaults are checked against: Window decides between light and dark
// backgrounds, WindowText gives the major ticks and Mid the minor ones.
QPalette themedPalette(const char *window, const char *text, const char *mid)
{
	QPalette palette;
	palette.setColor(QPalette::Window, QColor(QString::fromLatin1(window)));
	palette.setColor(QPalette::WindowText, QColor(QString::fromLatin1(text)));
	palette.setColor(QPalette::Mid, QColor(QString::fromLatin1(mid)));
	return palette;
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot once per row of its
// `_data` partner. Every test builds its own meter, so none relies on another having run.
class TestMixerMeter : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void construction();
	void readings_data();
	void readings();
	void fallsAtTheDecayRate_data();
	void fallsAtTheDecayRate();
	void firstStepIsOneTick();
	void rmsSettlesInAThirdOfASecond();
	void peakHoldLastsTwentySeconds();
	void resetReturnsToSilence();
	void channelCountIsLimited_data();
	void channelCountIsLimited();
	void sizeHintsFollowChannelsAndFont();
	void paintsZonesMarksAndScale();
	void statusSquare_data();
	void statusSquare();
	void fullScaleFlashesForOneSecond();
	void repaintsOnlyOnChange();
	void labelSteps_data();
	void labelSteps();
	void labelsStayInside();
	void paletteDefaults_data();
	void paletteDefaults();
	void hostMeterColoursAndFont();
};

void TestMixerMeter::construction()
{
	MixerMeter meter;
	QCOMPARE(meter.objectName(), QStringLiteral("tandrelAudioMeter"));
	QCOMPARE(meter.accessibleName(), QStringLiteral("Audio peak level"));
	QCOMPARE(meter.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
	QCOMPARE(meter.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
	QCOMPARE(meter.property("peakDb"), QVariant(-60));
	// Without a meta-object of its own the class cannot declare peakDb as a static property, so
	// the value read above is a dynamic one, found by name only.
	QVERIFY2(meter.metaObject() == &QWidget::staticMetaObject, "no meta-object of its own");
	QCOMPARE(meter.channelCount(), 2);
	// With no host meter the style comes from the widget's own palette and font, apart from the
	// fixed size of 7 points.
	QCOMPARE(meter.meterStyle(), readMeterStyle(nullptr, &meter));
	QCOMPARE(meter.meterStyle().font.pointSize(), 7);
}

void TestMixerMeter::readings_data()
{
	QTest::addColumn<float>("left");
	QTest::addColumn<float>("right");
	QTest::addColumn<int>("highest");
	QTest::addColumn<QString>("description");

	QTest::newRow("full scale") << 1.0f << 0.0f << 0 << "0 dBFS, -60 dBFS";
	// An amplitude of 4 would be about +12 dB; the reading is capped at 0.
	QTest::newRow("above full scale") << 4.0f << 0.0f << 0 << "0 dBFS, -60 dBFS";
	QTest::newRow("half scale") << 0.5f << 0.5f << -6 << "-6 dBFS, -6 dBFS";
	// 20·log10(0.001) is -60, the floor itself; 0.0005 would be about -66 and is raised to it.
	QTest::newRow("0.001 is silence") << 0.001f << 0.0005f << -60 << "-60 dBFS, -60 dBFS";
	// About -59.17 dB, which rounds to -59: the smallest step off the floor that a whole number
	// can show.
	QTest::newRow("just above 0.001") << 0.0011f << 0.0f << -59 << "-59 dBFS, -60 dBFS";
	QTest::newRow("not a number is silence") << std::nanf("") << 0.0f << -60 << "-60 dBFS, -60 dBFS";
	QTest::newRow("per channel") << amplitude(-12) << amplitude(-14) << -12 << "-12 dBFS, -14 dBFS";
	// Each channel is rounded to the nearest decibel, -14.4 to -14 and -11.6 to -12. The highest
	// comes from the right channel here, so reading only the first would fail.
	QTest::newRow("highest of the channels") << amplitude(-14.4) << amplitude(-11.6) << -12 << "-14 dBFS, -12 dBFS";
}

void TestMixerMeter::readings()
{
	QFETCH(float, left);
	QFETCH(float, right);
	QFETCH(int, highest);
	QFETCH(QString, description);

	DrivenMeter meter;
	// One feed is enough, since a rising peak is shown at once without any ramp. The return value,
	// the property and the description must all tell the same reading.
	QCOMPARE(meter.feed(peaks(left, right)), highest);
	QCOMPARE(meter.property("peakDb"), QVariant(highest));
	QCOMPARE(meter.accessibleDescription(), description);
}

void TestMixerMeter::fallsAtTheDecayRate_data()
{
	QTest::addColumn<double>("decayRate");
	QTest::addColumn<double>("seconds");
	QTest::addColumn<double>("shownDb");

	QTest::newRow("one tick") << defaultDecay << 0.04 << -0.9412;
	QTest::newRow("one second") << defaultDecay << 1.0 << -23.53;
	// 63 ticks of 0.9412 dB make 59.2956 dB. One tick more would make 60.2368, so the next row
	// proves the stop at -60.
	QTest::newRow("2.52 s: not yet at the floor") << defaultDecay << 2.52 << -59.2956;
	QTest::newRow("2.56 s: at the floor") << defaultDecay << 2.56 << -60.0;
	QTest::newRow("stays at the floor") << defaultDecay << 5.0 << -60.0;
	QTest::newRow("slower rate") << 11.76 << 2.0 << -23.52;
}

// After a full-scale peak, silence: the bar falls linearly at the rate.
void TestMixerMeter::fallsAtTheDecayRate()
{
	QFETCH(double, decayRate);
	QFETCH(double, seconds);
	QFETCH(double, shownDb);

	DrivenMeter meter;
	// Puts the bar at 0 dB. Each later feed follows an advance, so the number of falls equals the
	// number of ticks.
	meter.feed(peaks(1.0f), decayRate);
	for (int tick = 0; tick < std::lround(seconds / 0.04); tick++) {
		meter.advance(0.04);
		meter.feed(MeterLevels(), decayRate);
	}
	COMPARE_NEAR(meter.channelState(0).displayDb, shownDb, 0.001);
}

// Whatever the clock says, an update without a previous one steps 40 ms.
void TestMixerMeter::firstStepIsOneTick()
{
	// The share of the way covered in one 40 ms step is 1 - exp(-0.613), about 0.458. From -60
	// towards 0 dB that reaches about -32.49 dB.
	const double oneTickRms = -60.0 + 60.0 * (1.0 - std::exp(-0.04 * 4.6 / 0.3));
	DrivenMeter meter;
	meter.feed(rmsOnly(1.0f));
	COMPARE_NEAR(meter.channelState(0).magnitudeDb, oneTickRms, 0.001);

	meter.advance(0.1);
	meter.feed(peaks(0.0f));
	meter.resetLevels();
	// If the 30 s counted, the RMS would settle at practically 0 dB. The reset must drop the time
	// of the last update, not only the levels.
	meter.advance(30.0);
	MeterLevels fullScale = rmsOnly(1.0f);
	fullScale.peak[0] = 1.0f;
	meter.feed(fullScale);
	COMPARE_NEAR(meter.channelState(0).magnitudeDb, oneTickRms, 0.001);
	// The second update after the reset uses the real time passed, not a fixed tick: 0.5 s at
	// 23.53 dB/s puts the bar at -11.765 dB.
	meter.advance(0.5);
	meter.feed(MeterLevels());
	COMPARE_NEAR(meter.channelState(0).displayDb, -0.5 * defaultDecay, 0.001);
}

void TestMixerMeter::rmsSettlesInAThirdOfASecond()
{
	DrivenMeter meter;
	meter.feed(MeterLevels());
	meter.advance(0.3);
	meter.feed(rmsOnly(amplitude(-20)));
	// exp(-4.6) is about 0.01, so after 0.3 s one per cent of the 40 dB distance is left: about
	// -20.4 dB.
	COMPARE_NEAR(meter.channelState(0).magnitudeDb, -20.0 - 40.0 * std::exp(-4.6), 0.001);
	meter.advance(0.3);
	meter.feed(MeterLevels());
	// Ten seconds shrink what is left far below float precision, so the mark has to reach the
	// floor and not hover above it.
	meter.advance(10.0);
	meter.feed(MeterLevels());
	QCOMPARE(meter.channelState(0).magnitudeDb, -60.0f);
}

// A louder peak takes the hold mark at once; a quieter one only once the
// mark is 20 s old.
void TestMixerMeter::peakHoldLastsTwentySeconds()
{
	DrivenMeter meter;
	meter.feed(peaks(amplitude(-10)));
	meter.feedSilenceFor(10.0);
	meter.feed(peaks(amplitude(-20)));
	QCOMPARE(meter.channelState(0).holdDb, -10.0f);
	meter.feed(peaks(amplitude(-5)));
	QCOMPARE(meter.channelState(0).holdDb, -5.0f);

	// 499 ticks, leaving the mark one tick short of its 20 s.
	meter.feedSilenceFor(19.96);
	QCOMPARE(meter.channelState(0).holdDb, -5.0f);
	// Advanced by hand because a silent feed at this moment would take the mark down to -60. At
	// exactly 20 s the quieter -30 dB peak already replaces it, so the limit is inclusive.
	meter.advance(0.04);
	meter.feed(peaks(amplitude(-30)));
	COMPARE_NEAR(meter.channelState(0).holdDb, -30.0, 0.0001);
	meter.feedSilenceFor(20.0);
	QCOMPARE(meter.channelState(0).holdDb, -60.0f);
}

void TestMixerMeter::resetReturnsToSilence()
{
	DrivenMeter meter;
	meter.feedStyle.font.setPointSize(11);
	// Channel count and font both differ from the defaults, so the last two checks can tell that a
	// reset keeps them.
	meter.feed(peaks(1.0f, 0.5f), defaultDecay, 4);
	meter.resetLevels();

	QCOMPARE(meter.property("peakDb"), QVariant(-60));
	// Empty, not a row of -60 readings: after a reset there is nothing to announce.
	QCOMPARE(meter.accessibleDescription(), QString());
	// Goes through eight channels although four are shown, since old values in a hidden one would
	// reappear when the count grows.
	for (int i = 0; i < 8; i++) {
		const MeterChannel state = meter.channelState(i);
		QCOMPARE(state.displayDb, -60.0f);
		QCOMPARE(state.holdDb, -60.0f);
		QCOMPARE(state.recentDb, -60.0f);
		QCOMPARE(state.magnitudeDb, -60.0f);
		QCOMPARE(state.clipUntil, int64_t(0));
	}
	QCOMPARE(meter.channelCount(), 4);
	QCOMPARE(meter.meterStyle(), meter.feedStyle);
}

void TestMixerMeter::channelCountIsLimited_data()
{
	QTest::addColumn<int>("requested");
	QTest::addColumn<int>("shown");

	QTest::newRow("none gives one") << 0 << 1;
	QTest::newRow("negative gives one") << -3 << 1;
	QTest::newRow("mono") << 1 << 1;
	QTest::newRow("5.1") << 6 << 6;
	QTest::newRow("7.1") << 8 << 8;
	QTest::newRow("ten gives eight") << 10 << 8;
}

void TestMixerMeter::channelCountIsLimited()
{
	QFETCH(int, requested);
	QFETCH(int, shown);

	DrivenMeter meter;
	MeterLevels levels;
	// Every channel in the record is loud, so a silent one below is silent because it was not
	// shown.
	levels.peak.fill(0.5f);
	meter.feed(levels, defaultDecay, requested);
	QCOMPARE(meter.channelCount(), shown);
	QCOMPARE(meter.accessibleDescription().count(QStringLiteral("dBFS")), shown);
	// Looks one past the channels shown. With eight shown this asks for index 8, which must answer
	// as a silent channel and not read beyond the state.
	QCOMPARE(meter.channelState(shown).displayDb, -60.0f);
}

void TestMixerMeter::sizeHintsFollowChannelsAndFont()
{
	DrivenMeter meter;
	const int lineHeight = QFontMetrics(meter.meterStyle().font, &meter).height();
	QVERIFY(lineHeight > 0);
	// A channel takes 7 pixels, a bar of 6 and a gap of 1, so two make 14. One text line and 6
	// more pixels go below.
	QCOMPARE(meter.sizeHint(), QSize(196, 14 + lineHeight + 6));
	QCOMPARE(meter.minimumSizeHint(), QSize(92, 14 + lineHeight + 6));

	meter.feedStyle.font.setPixelSize(20);
	// The feed brings both the six channels, 42 pixels, and the larger font. Only the height
	// follows; the widths stay as they were.
	meter.feed(MeterLevels(), defaultDecay, 6);
	const int largeLineHeight = QFontMetrics(meter.feedStyle.font, &meter).height();
	QVERIFY(largeLineHeight > lineHeight);
	QCOMPARE(meter.sizeHint(), QSize(196, 42 + largeLineHeight + 6));
	QCOMPARE(meter.minimumSizeHint(), QSize(92, 42 + largeLineHeight + 6));
}

// At 205 pixels a bar is 200 long: nominal up to 133, warning up to 170,
// error up to 200, all from x = 5. The left channel peaks at -6 dB (lit up
// to 180) with its RMS at -30 dB; the right one is silent.
void TestMixerMeter::paintsZonesMarksAndScale()
{
	DrivenMeter meter;
	const MeterStyle style = distinctStyle(meter.meterStyle().font);
	meter.feedStyle = style;
	meter.resize(205, meter.sizeHint().height());
	MeterLevels levels = peaks(amplitude(-6));
	levels.rms[0] = amplitude(-30);
	// The peak is fed again each tick so the bar does not fall, while 25 steps of 40 ms give the
	// RMS mark a full second to settle at -30 dB.
	for (int tick = 0; tick < 25; tick++) {
		meter.feed(levels);
		meter.advance(0.04);
	}
	meter.advance(1.0); // the status square keeps its colour for a second
	const QImage image = paint(meter);
	const auto at = [&image](int x, int y) {
		return image.pixelColor(x, y);
	};

	QCOMPARE(at(1, 3), style.foregroundErrorColor);
	QCOMPARE(at(4, 3).alpha(), 0);
	QCOMPARE(at(5, 3), style.foregroundNominalColor);
	// Pixel 137 is the last of the nominal zone: 5 + 133 - 1. The same sum gives 174 for the
	// warning zone and 184 for the lit part.
	QCOMPARE(at(137, 3), style.foregroundNominalColor);
	QCOMPARE(at(138, 3), style.foregroundWarningColor);
	QCOMPARE(at(174, 3), style.foregroundWarningColor);
	QCOMPARE(at(175, 3), style.foregroundErrorColor);
	QCOMPARE(at(184, 3), style.foregroundErrorColor);
	// Pixel 185 belongs to the hold mark, so the unlit colour is first looked for at 186.
	QCOMPARE(at(186, 3), style.backgroundErrorColor);
	QCOMPARE(at(204, 3), style.backgroundErrorColor);
	// Row 6 is the gap between the bars; the right channel's bar starts at y = 7.
	QCOMPARE(at(205 - 1, 6).alpha(), 0);

	// The hold mark at -6 dB, the RMS mark (two pixels, inset by one) at -30.
	QCOMPARE(at(185, 0), style.majorTickColor);
	QCOMPARE(at(185, 5), style.majorTickColor);
	// -30 dB is halfway along the scale: 5 + 100 = 105. The inset leaves the bar's own colour
	// visible in row 0.
	QCOMPARE(at(105, 1), style.magnitudeColor);
	QCOMPARE(at(106, 4), style.magnitudeColor);
	QCOMPARE(at(105, 0), style.foregroundNominalColor);
	QCOMPARE(at(107, 2), style.foregroundNominalColor);

	QCOMPARE(at(1, 10), style.backgroundNominalColor);
	QCOMPARE(at(5, 10), style.backgroundNominalColor);
	QCOMPARE(at(150, 10), style.backgroundWarningColor);
	QCOMPARE(at(190, 10), style.backgroundErrorColor);

	// The scale starts at y = 14: major ticks 4 pixels long every 10 dB,
	// minor ones 2 pixels long between.
	QCOMPARE(at(5, 17), style.majorTickColor);
	// -55 dB lies a twelfth along the 200 pixels, 5 + 16.7, so x = 22. -50 dB lies a sixth along,
	// 5 + 33.3, so x = 38.
	QCOMPARE(at(22, 15), style.minorTickColor);
	QCOMPARE(at(22, 16).alpha(), 0);
	QCOMPARE(at(38, 17), style.majorTickColor);
	// The 0 dB tick stands on the widget's last pixel; one further right would be outside.
	QCOMPARE(at(204, 14), style.majorTickColor);
}

void TestMixerMeter::statusSquare_data()
{
	QTest::addColumn<double>("peakDb");
	QTest::addColumn<QString>("colour");

	// The rows stand half a decibel either side of the limits at -9, -20 and -50 dB, so a shifted
	// limit or a swapped comparison shows up.
	QTest::newRow("-5 dB") << -5.0 << "foregroundErrorColor";
	QTest::newRow("-8.5 dB") << -8.5 << "foregroundErrorColor";
	QTest::newRow("-9.5 dB") << -9.5 << "foregroundWarningColor";
	QTest::newRow("-19.5 dB") << -19.5 << "foregroundWarningColor";
	QTest::newRow("-20.5 dB") << -20.5 << "foregroundNominalColor";
	QTest::newRow("-49.5 dB") << -49.5 << "foregroundNominalColor";
	QTest::newRow("-50.5 dB") << -50.5 << "backgroundNominalColor";
	QTest::newRow("silence") << -70.0 << "backgroundNominalColor";
}

// The square shows the loudest peak of the last second, by zone.
void TestMixerMeter::statusSquare()
{
	QFETCH(double, peakDb);
	QFETCH(QString, colour);

	DrivenMeter meter;
	meter.feedStyle = distinctStyle(meter.meterStyle().font);
	meter.resize(200, meter.sizeHint().height());
	meter.feed(MeterLevels());
	// Fed at the same clock time as the silence before it: a peak must be taken even when no time
	// has passed.
	meter.feed(peaks(amplitude(peakDb)));
	// The bar has fallen by about 22.6 dB by now, so a square that followed the bar instead of the
	// stored peak would show the wrong zone.
	meter.feedSilenceFor(0.96);

	const QImage image = paint(meter);
	const MeterStyle &style = meter.feedStyle;
	const QMap<QString, QColor> colours{{"foregroundErrorColor", style.foregroundErrorColor},
					    {"foregroundWarningColor", style.foregroundWarningColor},
					    {"foregroundNominalColor", style.foregroundNominalColor},
					    {"backgroundNominalColor", style.backgroundNominalColor}};
	QCOMPARE(image.pixelColor(0, 0), colours.value(colour));
	QCOMPARE(image.pixelColor(2, 5), colours.value(colour));

	// Completes the second. Even the -5 dB row must go dark, though its bar still stands near
	// -28.5 dB.
	meter.advance(0.04);
	meter.feed(MeterLevels());
	QCOMPARE(paint(meter).pixelColor(1, 2), style.backgroundNominalColor);
}

void TestMixerMeter::fullScaleFlashesForOneSecond()
{
	DrivenMeter meter;
	const MeterStyle style = distinctStyle(meter.meterStyle().font);
	meter.feedStyle = style;
	meter.resize(205, meter.sizeHint().height());
	QCOMPARE(meter.feed(peaks(1.0f)), 0);
	QCOMPARE(meter.property("peakDb"), QVariant(0));

	QImage image = paint(meter);
	QCOMPARE(image.pixelColor(1, 2), style.foregroundErrorColor);
	for (int x : {5, 60, 150, 203})
		QCOMPARE(image.pixelColor(x, 2), style.foregroundErrorColor);
	QCOMPARE(image.pixelColor(204, 2), style.majorTickColor); // the hold mark
	// Row 9 is in the silent right channel: the flash belongs to the channel that clipped, not to
	// the whole meter.
	QCOMPARE(image.pixelColor(60, 9), style.backgroundNominalColor);

	meter.feedSilenceFor(0.96);
	image = paint(meter);
	QCOMPARE(image.pixelColor(60, 2), style.foregroundErrorColor);
	// The bar itself is down to about -22.6 dB, so this pixel is red only because the flash covers
	// the full length.
	QCOMPARE(image.pixelColor(203, 2), style.foregroundErrorColor);

	meter.advance(0.04);
	meter.feed(MeterLevels());
	image = paint(meter);
	// With the flash over, the bar shows its true level, -23.53 dB or about 121 pixels. That
	// leaves x = 60 lit and x = 150 unlit.
	QCOMPARE(image.pixelColor(60, 2), style.foregroundNominalColor);
	QCOMPARE(image.pixelColor(150, 2), style.backgroundWarningColor);
}

// Each repaint follows a change of a level, the flash or the style.
void TestMixerMeter::repaintsOnlyOnChange()
{
	DrivenMeter meter;
	meter.resize(meter.sizeHint());
	// A hidden widget gets no paint events, so the counts mean something only once the window is
	// exposed.
	meter.show();
	QVERIFY(QTest::qWaitForWindowExposed(&meter));
	// Events are processed first, so repaints still pending are not charged to the change. Several
	// update() calls within one change merge into a single paint event, hence counts of 0 or 1.
	const auto repaintsAfter = [&meter](const std::function<void()> &change) {
		QApplication::processEvents();
		const int before = meter.paints;
		change();
		QApplication::processEvents();
		return meter.paints - before;
	};
	const auto tick = [&meter](const MeterLevels &levels, double decayRate) {
		meter.advance(0.04);
		meter.feed(levels, decayRate);
	};

	QCOMPARE(repaintsAfter([&] { tick(MeterLevels(), defaultDecay); }), 0);
	// A decay rate of 0 keeps the bar from falling, so the peak is the only thing that changes;
	// repeating it must then repaint nothing.
	QCOMPARE(repaintsAfter([&] { tick(peaks(0.5f), 0.0); }), 1);
	QCOMPARE(repaintsAfter([&] { tick(peaks(0.5f), 0.0); }), 0);
	// The new peak is lower than the bar, so the repaint comes from the fall of 0.94 dB.
	QCOMPARE(repaintsAfter([&] { tick(peaks(0.25f), defaultDecay); }), 1);
	// Levels stay still in the next tick, so its repaint can only come from the new colour.
	meter.feedStyle.magnitudeColor = Qt::white;
	QCOMPARE(repaintsAfter([&] { tick(MeterLevels(), 0.0); }), 1);
	QCOMPARE(repaintsAfter([&] { tick(MeterLevels(), 0.0); }), 0);
	QCOMPARE(repaintsAfter([&] { meter.resetLevels(); }), 1);
}

void TestMixerMeter::labelSteps_data()
{
	QTest::addColumn<int>("width");
	QTest::addColumn<QStringList>("labels");

	const QStringList everyTen{"-60", "-50", "-40", "-30", "-20", "-10", "0"};
	const QStringList everyTwenty{"-60", "-40", "-20", "0"};
	// The step between labels depends on the width alone, changing at 240 and 150 pixels; the rows
	// test both sides of each limit.
	QTest::newRow("240: every 5 dB") << 240 << QStringList{"-60", "-55", "-50", "-45", "-40", "-35", "-30",
							       "-25", "-20", "-15", "-10", "-5",  "0"};
	QTest::newRow("239: every 10 dB") << 239 << everyTen;
	QTest::newRow("200: every 10 dB") << 200 << everyTen;
	QTest::newRow("150: every 10 dB") << 150 << everyTen;
	QTest::newRow("149: every 20 dB") << 149 << everyTwenty;
	QTest::newRow("100: every 20 dB") << 100 << everyTwenty;
}

void TestMixerMeter::labelSteps()
{
	QFETCH(int, width);
	QFETCH(QStringList, labels);

	MixerMeter meter;
	meter.resize(width, meter.sizeHint().height());
	const QList<MeterTick> ticks = meter.scaleTicks();
	// One tick every 5 dB from -60 to 0 gives 13 at any width. Only the choice of major, labelled
	// ticks changes.
	QCOMPARE(ticks.size(), 13);
	QStringList drawn;
	for (const MeterTick &tick : ticks) {
		if (tick.major)
			drawn.append(tick.label);
		else
			QVERIFY(tick.label.isEmpty());
	}
	QCOMPARE(drawn, labels);
	QCOMPARE(ticks.first().x, 5);
	QCOMPARE(ticks.last().x, width - 1);
}

// Centred under their ticks where there is room, and always inside the
// widget: the '0' label is pulled left of the last tick.
void TestMixerMeter::labelsStayInside()
{
	MixerMeter meter;
	const QFontMetrics metrics(meter.meterStyle().font, &meter);
	// A font without usable widths would let the checks below pass without testing anything.
	QVERIFY(metrics.horizontalAdvance(QStringLiteral("0")) > 1);
	// The range covers all three label steps and widths too narrow for the labels to be centred at
	// both ends.
	for (int width = 40; width <= 400; width++) {
		meter.resize(width, meter.sizeHint().height());
		for (const MeterTick &tick : meter.scaleTicks()) {
			if (!tick.major)
				continue;
			const int textWidth = metrics.horizontalAdvance(tick.label);
			const QString where = QStringLiteral("'%1' at width %2").arg(tick.label).arg(width);
			QVERIFY2(tick.labelX >= 0, qPrintable(where));
			QVERIFY2(tick.labelX + textWidth <= width, qPrintable(where));
			// Uses the same integer halving as the expected position, so an odd text width cannot
			// cause a difference of one pixel.
			if (tick.x - textWidth / 2 >= 0 && tick.x - textWidth / 2 + textWidth <= width)
				QVERIFY2(tick.labelX == tick.x - textWidth / 2, qPrintable(where));
		}
	}
	meter.resize(196, meter.sizeHint().height());
	const MeterTick zero = meter.scaleTicks().last();
	QCOMPARE(zero.labelX, 196 - metrics.horizontalAdvance(QStringLiteral("0")));
}

void TestMixerMeter::paletteDefaults_data()
{
	QTest::addColumn<QPalette>("palette");
	QTest::addColumn<QStringList>("backgrounds");

	QTest::newRow("light theme") << themedPalette("#f0f0f0", "#101010", "#a0a0a0")
				     << QStringList{"#c6e2c6", "#f0e3a9", "#edc7ca"};
	// Grey 0x80 has a lightness of exactly 128, the lowest value still treated as light.
	QTest::newRow("lightness 128 is light")
		<< themedPalette("#808080", "#000000", "#606060") << QStringList{"#c6e2c6", "#f0e3a9", "#edc7ca"};
	QTest::newRow("dark theme") << themedPalette("#1e1e1e", "#fafafa", "#3c3c3c")
				    << QStringList{"#16401e", "#4b400f", "#502225"};
}

void TestMixerMeter::paletteDefaults()
{
	QFETCH(QPalette, palette);
	QFETCH(QStringList, backgrounds);

	QWidget dock;
	dock.setPalette(palette);
	QFont dockFont = dock.font();
	dockFont.setPointSize(12);
	dock.setFont(dockFont);
	MixerMeter meter(&dock);

	// Checks two routes: reading from the dock directly, and a meter that inherits palette and
	// font as the dock's child. The dock's 12 points must not get through; only its family does.
	for (const MeterStyle &style : {readMeterStyle(nullptr, &dock), meter.meterStyle()}) {
		QCOMPARE(style.backgroundNominalColor, QColor(backgrounds[0]));
		QCOMPARE(style.backgroundWarningColor, QColor(backgrounds[1]));
		QCOMPARE(style.backgroundErrorColor, QColor(backgrounds[2]));
		QCOMPARE(style.foregroundNominalColor, QColor(QStringLiteral("#4cff4c")));
		QCOMPARE(style.foregroundWarningColor, QColor(QStringLiteral("#ffdc00")));
		QCOMPARE(style.foregroundErrorColor, QColor(QStringLiteral("#ff3a48")));
		QCOMPARE(style.magnitudeColor, QColor(Qt::black));
		QCOMPARE(style.majorTickColor, palette.color(QPalette::WindowText));
		QCOMPARE(style.minorTickColor, palette.color(QPalette::Mid));
		QCOMPARE(style.font.pointSize(), 7);
		QCOMPARE(style.font.family(), dockFont.family());
	}
}

// OBS's meters carry their theme's colours as properties; only what makes a
// valid colour is taken.
void TestMixerMeter::hostMeterColoursAndFont()
{
	QWidget dock;
	dock.setPalette(themedPalette("#1e1e1e", "#fafafa", "#3c3c3c"));
	// Has no parent, so it does not share the dock's dark palette; colours it cannot supply must
	// come from the dock.
	QWidget host;
	QFont hostFont = host.font();
	hostFont.setPixelSize(13);
	hostFont.setBold(true);
	host.setFont(hostFont);
	// A colour may come as a QColor or as text naming one. The three after these, an invalid
	// colour, unreadable text and a number, must leave the default in place.
	host.setProperty("backgroundNominalColor", QColor(QStringLiteral("#123456")));
	host.setProperty("foregroundErrorColor", QStringLiteral("#abcdef"));
	host.setProperty("magnitudeColor", QColor());
	host.setProperty("majorTickColor", QStringLiteral("not a colour"));
	host.setProperty("minorTickColor", 42);

	const MeterStyle defaults = readMeterStyle(nullptr, &dock);
	const MeterStyle style = readMeterStyle(&host, &dock);
	QCOMPARE(style.backgroundNominalColor, QColor(QStringLiteral("#123456")));
	QCOMPARE(style.foregroundErrorColor, QColor(QStringLiteral("#abcdef")));
	QCOMPARE(style.magnitudeColor, defaults.magnitudeColor);
	QCOMPARE(style.majorTickColor, defaults.majorTickColor);
	QCOMPARE(style.minorTickColor, defaults.minorTickColor);
	QCOMPARE(style.backgroundWarningColor, defaults.backgroundWarningColor);
	QCOMPARE(style.backgroundErrorColor, defaults.backgroundErrorColor);
	QCOMPARE(style.foregroundNominalColor, defaults.foregroundNominalColor);
	QCOMPARE(style.foregroundWarningColor, defaults.foregroundWarningColor);
	// The host's font is taken whole, including its pixel size and weight, unlike the 7 points
	// used without a host.
	QCOMPARE(style.font, hostFont);
	QVERIFY(style != defaults);

	// Changes a single colour, so equality has to look at that field and not just at the more
	// prominent ones.
	MeterStyle same = style;
	QCOMPARE(same, style);
	same.minorTickColor = Qt::red;
	QVERIFY(same != style);
}

QTEST_MAIN(TestMixerMeter)
#include "test-mixer-meter.moc"
