// SPDX-License-Identifier: GPL-2.0-or-later
#include "mixer-meter.hpp"

// monotonicNow: the one steady clock of every monotonic time in the plug-in.
#include "engine/clip-recording.hpp"
#include "text/module-text.hpp"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr float floorDb = -60.0f;
constexpr int64_t nsPerSecond = 1000000000;
constexpr int64_t holdNs = 20 * nsPerSecond;
constexpr int64_t recentNs = nsPerSecond;
constexpr int64_t clipFlashNs = nsPerSecond;
// The step assumed when there is no previous update: one live-view tick.
constexpr double firstStepSeconds = 0.04;
// The RMS mark follows a step to 99 % (4.6 time constants) in 0.3 s.
constexpr double rmsTimeConstant = 0.3 / 4.6;
// An RMS this close to the floor has settled; snapping it keeps the mark
// (and the repaints it causes) from creeping on for ever.
constexpr float rmsSettledDb = -59.95f;

// Each channel is a status square, a gap and a bar; one free pixel between
// channels.
constexpr int squareWidth = 3;
constexpr int barStart = 5;
constexpr int barHeight = 6;
constexpr int channelPitch = 7;
constexpr int preferredWidth = 196;
constexpr int smallestWidth = 92;
constexpr int scaleGap = 6;

int roundAway(double value)
{
	return static_cast<int>(std::lround(value));
}

float amplitudeToDb(float amplitude)
{
	if (!(amplitude > 0.001f))
		return floorDb;
	return static_cast<float>(std::clamp(20.0 * std::log10(double(amplitude)), double(floorDb), 0.0));
}

// Where the bars and their zones (nominal up to -20 dB, warning up to -9 dB,
// error up to 0 dB) lie, in pixels from the bars' start.
struct BarGeometry {
	explicit BarGeometry(int widgetWidth)
	    : length(std::max(widgetWidth - barStart, 1)), nominalEnd(sixtieths(40)), warningEnd(sixtieths(51)),
	      errorEnd(sixtieths(60))
	{
	}

	int position(double decibels) const
	{
		return roundAway((std::clamp(decibels, double(floorDb), 0.0) - double(floorDb)) * length / 60.0);
	}

	// A mark at full scale still has to land on the bar.
	int markX(double decibels) const { return std::min(position(decibels), length - 1) + barStart; }

	int length;
	int nominalEnd;
	int warningEnd;
	int errorEnd;

private:
	int sixtieths(int parts) const { return roundAway(double(length) * parts / 60.0); }
};

// Scale labels thin out as the meter narrows, so that they never touch.
int labelStep(int barLength)
{
	if (barLength >= 235)
		return 5;
	return barLength >= 145 ? 10 : 20;
}

int labelLeft(int tickX, int textWidth, int widgetWidth)
{
	int left = std::max(tickX - textWidth / 2, 0);
	if (left + textWidth > widgetWidth)
		left = widgetWidth - textWidth;
	return left;
}

struct UpdateStep {
	int64_t now = 0;
	int64_t previousUpdate = 0;
	double rmsWeight = 0.0;
	float fall = 0.0f;
};

UpdateStep makeStep(int64_t now, int64_t lastUpdate, double decayRate)
{
	const double seconds = lastUpdate == 0 ? firstStepSeconds : double(now - lastUpdate) / nsPerSecond;
	UpdateStep step;
	step.now = now;
	step.previousUpdate = lastUpdate;
	step.rmsWeight = 1.0 - std::exp(-seconds / rmsTimeConstant);
	step.fall = static_cast<float>(seconds * decayRate);
	return step;
}

// A louder (or equal) peak takes a mark over at once; a quieter one only
// once the mark has expired.
void refreshMark(float peakDb, int64_t now, int64_t lifetime, float &markDb, int64_t &until)
{
	if ((peakDb > floorDb && peakDb >= markDb) || now >= until) {
		markDb = peakDb;
		until = now + lifetime;
	}
}

// Returns whether anything the channel shows has changed.
bool updateChannel(MeterChannel &state, float peak, float rms, const UpdateStep &step)
{
	const float peakDb = amplitudeToDb(peak);
	const float rmsDb = amplitudeToDb(rms);
	const MeterChannel before = state;

	state.displayDb = std::max(state.displayDb - step.fall, peakDb);
	refreshMark(peakDb, step.now, holdNs, state.holdDb, state.holdUntil);
	refreshMark(peakDb, step.now, recentNs, state.recentDb, state.recentUntil);
	state.magnitudeDb = static_cast<float>(state.magnitudeDb + (rmsDb - state.magnitudeDb) * step.rmsWeight);
	if (state.magnitudeDb < rmsSettledDb)
		state.magnitudeDb = floorDb;
	if (peakDb >= 0.0f)
		state.clipUntil = step.now + clipFlashNs;

	const bool wasFlashing = step.previousUpdate < before.clipUntil;
	const bool flashing = step.now < state.clipUntil;
	return state.displayDb != before.displayDb || state.holdDb != before.holdDb ||
	       state.magnitudeDb != before.magnitudeDb || state.recentDb != before.recentDb || wasFlashing != flashing;
}

QColor statusColor(const MeterStyle &style, float recentDb)
{
	if (recentDb <= -50.0f)
		return style.backgroundNominalColor;
	if (recentDb >= -9.0f)
		return style.foregroundErrorColor;
	return recentDb >= -20.0f ? style.foregroundWarningColor : style.foregroundNominalColor;
}

// One zone of a bar: its background, then the lit part up to `lit`.
void paintZone(QPainter &painter, int from, int to, int lit, int y, const QColor &background, const QColor &foreground)
{
	painter.fillRect(from + barStart, y, to - from, barHeight, background);
	painter.fillRect(from + barStart, y, std::min(to - from, std::max(lit - from, 0)), barHeight, foreground);
}

void paintBar(QPainter &painter, const MeterStyle &style, const BarGeometry &bars, const MeterChannel &state, int y)
{
	const int lit = bars.position(state.displayDb);
	paintZone(painter, 0, bars.nominalEnd, lit, y, style.backgroundNominalColor, style.foregroundNominalColor);
	paintZone(painter, bars.nominalEnd, bars.warningEnd, lit, y, style.backgroundWarningColor,
		  style.foregroundWarningColor);
	paintZone(painter, bars.warningEnd, bars.errorEnd, lit, y, style.backgroundErrorColor,
		  style.foregroundErrorColor);
	painter.fillRect(0, y, squareWidth, barHeight, statusColor(style, state.recentDb));
}

void paintMarks(QPainter &painter, const MeterStyle &style, const BarGeometry &bars, const MeterChannel &state, int y,
		int64_t now)
{
	if (now < state.clipUntil)
		painter.fillRect(barStart, y, bars.length, barHeight, style.foregroundErrorColor);
	if (state.magnitudeDb > floorDb)
		painter.fillRect(bars.markX(state.magnitudeDb), y + 1, 2, barHeight - 2, style.magnitudeColor);
	if (state.holdDb > floorDb)
		painter.fillRect(bars.markX(state.holdDb), y, 1, barHeight, style.majorTickColor);
}

void paintScale(QPainter &painter, const MeterStyle &style, const QList<MeterTick> &ticks, int top, int ascent)
{
	for (const MeterTick &tick : ticks) {
		painter.setPen(tick.major ? style.majorTickColor : style.minorTickColor);
		painter.drawLine(tick.x, top, tick.x, top + (tick.major ? 3 : 1));
		if (tick.major)
			painter.drawText(QPoint(tick.labelX, top + ascent + 4), tick.label);
	}
}

} // namespace

MixerMeter::MixerMeter(QWidget *parent) : QWidget(parent)
{
	setObjectName(QStringLiteral("tandrelAudioMeter"));
	setAccessibleName(moduleText("Meter.Accessible"));
	setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
	setProperty("peakDb", int(floorDb));
	style = readMeterStyle(nullptr, this);
}

int MixerMeter::updateLevels(const MeterLevels &levels, int channelCount, double decayRate, const MeterStyle &newStyle)
{
	const bool styleChanged = adoptStyle(std::clamp(channelCount, 1, int(channelStates.size())), newStyle);
	const UpdateStep step = makeStep(steadyNow(), lastUpdate, decayRate);
	lastUpdate = step.now;

	bool channelChanged = false;
	int highestDb = int(floorDb);
	QStringList readings;
	const QString reading = moduleText("Audio.Level");
	for (int i = 0; i < channels; i++) {
		MeterChannel &state = channelStates[size_t(i)];
		if (updateChannel(state, levels.peak[size_t(i)], levels.rms[size_t(i)], step))
			channelChanged = true;
		const int shown = roundAway(state.displayDb);
		highestDb = std::max(highestDb, shown);
		readings.append(reading.arg(shown));
	}
	publishReading(highestDb, readings);
	if (styleChanged || channelChanged)
		update();
	return highestDb;
}

void MixerMeter::resetLevels()
{
	channelStates.fill(MeterChannel());
	lastUpdate = 0;
	setProperty("peakDb", int(floorDb));
	setAccessibleDescription(QString());
	update();
}

QSize MixerMeter::sizeHint() const
{
	return QSize(preferredWidth, preferredHeight());
}

QSize MixerMeter::minimumSizeHint() const
{
	return QSize(smallestWidth, preferredHeight());
}

MeterChannel MixerMeter::channelState(int index) const
{
	if (index < 0 || index >= int(channelStates.size()))
		return MeterChannel();
	return channelStates[size_t(index)];
}

QList<MeterTick> MixerMeter::scaleTicks() const
{
	const BarGeometry bars(width());
	const QFontMetrics metrics(style.font, this);
	const int step = labelStep(bars.length);
	QList<MeterTick> ticks;
	for (int decibels = int(floorDb); decibels <= 0; decibels += 5) {
		MeterTick tick;
		tick.x = bars.markX(decibels);
		tick.major = decibels % step == 0;
		if (tick.major) {
			tick.label = QString::number(decibels);
			tick.labelX = labelLeft(tick.x, metrics.horizontalAdvance(tick.label), width());
		}
		ticks.append(tick);
	}
	return ticks;
}

void MixerMeter::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.setFont(style.font);
	const BarGeometry bars(width());
	const int64_t now = steadyNow();
	for (int i = 0; i < channels; i++) {
		const MeterChannel &state = channelStates[size_t(i)];
		paintBar(painter, style, bars, state, channelPitch * i);
		paintMarks(painter, style, bars, state, channelPitch * i, now);
	}
	paintScale(painter, style, scaleTicks(), channelPitch * channels, QFontMetrics(style.font, this).ascent());
}

int64_t MixerMeter::steadyNow() const
{
	return monotonicNow();
}

bool MixerMeter::adoptStyle(int shownChannels, const MeterStyle &newStyle)
{
	if (shownChannels == channels && newStyle == style)
		return false;
	channels = shownChannels;
	style = newStyle;
	// Both size hints follow the channel count and the font.
	updateGeometry();
	return true;
}

void MixerMeter::publishReading(int highestDb, const QStringList &readings)
{
	setProperty("peakDb", highestDb);
	const QString description = readings.join(QStringLiteral(", "));
	if (description != accessibleDescription())
		setAccessibleDescription(description);
}

int MixerMeter::preferredHeight() const
{
	return channelPitch * channels + QFontMetrics(style.font, this).height() + scaleGap;
}
