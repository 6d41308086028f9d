// SPDX-License-Identifier: GPL-2.0-or-later
// How a card presents the state of its recording: pill colours for light and
// dark themes, and the elapsed-time text.
#include "card-status.hpp"

#include <QColor>
#include <QLatin1Char>
#include <QPalette>

#include <algorithm>

namespace {

struct PillColours {
	const char *foreground;
	const char *background;
};

struct GroupColours {
	PillColours light;
	PillColours dark;
};

// The neutral group follows the host's theme through palette references;
// the others use fixed colours chosen to read well on both themes.
GroupColours coloursOf(StatusColourGroup group)
{
	switch (group) {
	case StatusColourGroup::Red:
		return {{"#8a162a", "#fde1e6"}, {"#ffd7dc", "#662634"}};
	case StatusColourGroup::Green:
		return {{"#0e5734", "#d9f4e5"}, {"#b4f1cb", "#174b38"}};
	case StatusColourGroup::Amber:
		return {{"#694200", "#fff0d1"}, {"#ffe0a1", "#514126"}};
	case StatusColourGroup::Neutral:
		break;
	}
	const PillColours themed{"palette(text)", "palette(alternate-base)"};
	return {themed, themed};
}

QString twoDigits(int64_t value)
{
	return QStringLiteral("%1").arg(static_cast<qlonglong>(value), 2, 10, QLatin1Char('0'));
}

} // namespace

StatusColourGroup statusColourGroup(const QString &status)
{
	if (status == QLatin1String("Recording") || status == QLatin1String("Needs attention"))
		return StatusColourGroup::Red;
	if (status == QLatin1String("Saved"))
		return StatusColourGroup::Green;
	if (status == QLatin1String("No new video") || status == QLatin1String("Paused") ||
	    status == QLatin1String("Waiting") || status == QLatin1String("Restarting"))
		return StatusColourGroup::Amber;
	return StatusColourGroup::Neutral;
}

QString statusPillStyle(const QString &status, bool dark)
{
	const GroupColours group = coloursOf(statusColourGroup(status));
	const PillColours &colours = dark ? group.dark : group.light;
	return QStringLiteral("QLabel {color: %1; background: %2; padding: 2px 5px; border-radius: 6px;}")
		.arg(QLatin1String(colours.foreground), QLatin1String(colours.background));
}

bool isDarkPalette(const QPalette &palette)
{
	return palette.color(palette.currentColorGroup(), QPalette::Base).lightness() < 128;
}

QString formatElapsed(int64_t seconds)
{
	// A duration below zero could only come from a clock that stepped back;
	// it shows as nothing recorded rather than as a garbled time.
	const int64_t whole = std::max<int64_t>(seconds, 0);
	return QStringLiteral("%1:%2:%3")
		.arg(twoDigits(whole / 3600), twoDigits(whole / 60 % 60), twoDigits(whole % 60));
}
