// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/level-accumulator.hpp"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>

// The colours and font a meter paints with, copied from OBS's own mixer
// meters when one can be found.
struct MeterStyle {
	QColor backgroundNominalColor;
	QColor backgroundWarningColor;
	QColor backgroundErrorColor;
	QColor foregroundNominalColor;
	QColor foregroundWarningColor;
	QColor foregroundErrorColor;
	QColor magnitudeColor;
	QColor majorTickColor;
	QColor minorTickColor;
	QFont font;

	// Spelled out: the project builds as C++17, which has no defaulted
	// comparisons.
	bool operator==(const MeterStyle &other) const;
	bool operator!=(const MeterStyle &other) const { return !(*this == other); }
};

// The host meter's colours and font over defaults for the widget's palette.
MeterStyle readMeterStyle(const QWidget *hostMeter, const QWidget *widget);

// What one channel of a meter shows, in dB (-60 is the floor of the scale
// and means silence, 0 is full scale), and until when (steady-clock ns) the
// peak hold, the status square and the clip flash keep their values.
struct MeterChannel {
	float displayDb = -60.0f;
	float holdDb = -60.0f;
	float magnitudeDb = -60.0f;
	float recentDb = -60.0f;
	int64_t holdUntil = 0;
	int64_t recentUntil = 0;
	int64_t clipUntil = 0;
};

// One mark of the scale under the bars; a major one carries its label, drawn
// from `labelX`.
struct MeterTick {
	int x = 0;
	bool major = false;
	QString label;
	int labelX = 0;
};

// A compact horizontal level meter drawn like OBS's mixer meters.
class MixerMeter : public QWidget {
public:
	explicit MixerMeter(QWidget *parent = nullptr);

	// Returns the highest shown level over the channels in whole dBFS,
	// -60 for silence.
	int updateLevels(const MeterLevels &levels, int channelCount, double decayRate, const MeterStyle &style);
	void resetLevels();

	QSize sizeHint() const override;
	QSize minimumSizeHint() const override;

	// What the meter shows, read-only.
	int channelCount() const { return channels; }
	// Silence for a channel the meter does not have.
	MeterChannel channelState(int index) const;
	const MeterStyle &meterStyle() const { return style; }
	// The scale as painted at the current width and font, left to right.
	QList<MeterTick> scaleTicks() const;

protected:
	void paintEvent(QPaintEvent *event) override;

	// Steady-clock nanoseconds; the ballistics and the clip flash run on it.
	virtual int64_t steadyNow() const;

private:
	bool adoptStyle(int shownChannels, const MeterStyle &newStyle);
	void publishReading(int highestDb, const QStringList &readings);
	int preferredHeight() const;

	std::array<MeterChannel, 8> channelStates = {};
	int channels = 2;
	MeterStyle style;
	int64_t lastUpdate = 0;
};
