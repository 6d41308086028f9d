// SPDX-License-Identifier: GPL-2.0-or-later
#include "mixer-meter.hpp"

#include <QPalette>
#include <QVariant>

namespace {

// The colour properties of OBS's own mixer meters, by the names its themes
// set them under.
struct ColorProperty {
	const char *name;
	QColor MeterStyle::*field;
};

// Both takeHostColors() and MeterStyle::operator== walk this table. A colour left out of it would
// be neither taken from the theme nor noticed as a change.
const ColorProperty colorProperties[] = {
	{"backgroundNominalColor", &MeterStyle::backgroundNominalColor},
	{"backgroundWarningColor", &MeterStyle::backgroundWarningColor},
	{"backgroundErrorColor", &MeterStyle::backgroundErrorColor},
	{"foregroundNominalColor", &MeterStyle::foregroundNominalColor},
	{"foregroundWarningColor", &MeterStyle::foregroundWarningColor},
	{"foregroundErrorColor", &MeterStyle::foregroundErrorColor},
	{"magnitudeColor", &MeterStyle::magnitudeColor},
	{"majorTickColor", &MeterStyle::majorTickColor},
	{"minorTickColor", &MeterStyle::minorTickColor},
};

QColor hex(const char *name)
{
	return QColor(QString::fromLatin1(name));
}

MeterStyle paletteDefaults(const QPalette &palette)
{
	MeterStyle style;
	// Lightness runs from 0 to 255, so the upper half counts as a light theme. Only the three
	// backgrounds depend on it.
	const bool light = palette.color(QPalette::Window).lightness() >= 128;
	style.backgroundNominalColor = hex(light ? "#c6e2c6" : "#16401e");
	style.backgroundWarningColor = hex(light ? "#f0e3a9" : "#4b400f");
	style.backgroundErrorColor = hex(light ? "#edc7ca" : "#502225");
	style.foregroundNominalColor = hex("#4cff4c");
	style.foregroundWarningColor = hex("#ffdc00");
	style.foregroundErrorColor = hex("#ff3a48");
	style.magnitudeColor = QColor(Qt::black);
	style.majorTickColor = palette.color(QPalette::WindowText);
	style.minorTickColor = palette.color(QPalette::Mid);
	return style;
}

// A theme may set a colour as a colour or as text; anything that does not
// make a valid colour leaves the default in place.
void takeHostColors(const QWidget *hostMeter, MeterStyle &style)
{
	for (const ColorProperty &property : colorProperties) {
		// A property the meter lacks gives an empty QVariant, hence an invalid colour.
		const QColor color = hostMeter->property(property.name).value<QColor>();
		if (color.isValid())
			style.*property.field = color;
	}
}

} // namespace

// MixerMeter::adoptStyle() relies on this to skip the new layout and repaint when nothing differs.
bool MeterStyle::operator==(const MeterStyle &other) const
{
	for (const ColorProperty &property : colorProperties) {
		if (this->*property.field != other.*property.field)
			return false;
	}
	return font == other.font;
}

// Palette defaults come first, so each colour has a value before the host's are laid over them.
// With a host meter its font is used unchanged; without one the font is that of `widget`, or the
// default font when that is null too.
MeterStyle readMeterStyle(const QWidget *hostMeter, const QWidget *widget)
{
	MeterStyle style = paletteDefaults(widget ? widget->palette() : QPalette());
	if (hostMeter) {
		style.font = hostMeter->font();
		takeHostColors(hostMeter, style);
		return style;
	}
	if (widget)
		style.font = widget->font();
	// Reached only without a host meter, whose own font size is otherwise kept.
	style.font.setPointSize(7);
	return style;
}
