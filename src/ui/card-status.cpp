// SPDX-License-Identifier: GPL-2.0-or-later
// How a card presents the state of its recording: its name and pill colours
// for light and dark themes, and the elapsed-time text.
#include "card-status.hpp"

#include "text/module-text.hpp"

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

StatusColourGroup statusColourGroup(TargetState state)
{
	switch (state) {
	case TargetState::Recording:
	case TargetState::NeedsAttention:
		return StatusColourGroup::Red;
	case TargetState::Saved:
		return StatusColourGroup::Green;
	case TargetState::NoNewVideo:
	case TargetState::Paused:
	case TargetState::Waiting:
	case TargetState::Restarting:
		return StatusColourGroup::Amber;
	case TargetState::Selected:
	case TargetState::Starting:
	case TargetState::Finishing:
	case TargetState::Stopped:
		break;
	}
	return StatusColourGroup::Neutral;
}

QString statusPillStyle(TargetState state, bool dark)
{
	const GroupColours group = coloursOf(statusColourGroup(state));
	const PillColours &colours = dark ? group.dark : group.light;
	return QStringLiteral("QLabel {color: %1; background: %2; padding: 2px 5px; border-radius: 6px;}")
		.arg(QLatin1String(colours.foreground), QLatin1String(colours.background));
}

QString attentionTextStyle(bool dark)
{
	const GroupColours red = coloursOf(StatusColourGroup::Red);
	// The attention pill's dark red on light themes; a brighter red on dark
	// ones, where that would not read.
	return QStringLiteral("QLabel {color: %1; font-weight: bold;}")
		.arg(QLatin1String(dark ? "#ff8a9a" : red.light.foreground));
}

QString targetStateText(TargetState state)
{
	switch (state) {
	case TargetState::Selected:
		return moduleText("State.Selected");
	case TargetState::Starting:
		return moduleText("State.Starting");
	case TargetState::Recording:
		return moduleText("State.Recording");
	case TargetState::NoNewVideo:
		return moduleText("State.NoNewVideo");
	case TargetState::Paused:
		return moduleText("State.Paused");
	case TargetState::Finishing:
		return moduleText("State.Finishing");
	case TargetState::Restarting:
		return moduleText("State.Restarting");
	case TargetState::Waiting:
		return moduleText("State.Waiting");
	case TargetState::Saved:
		return moduleText("State.Saved");
	case TargetState::Stopped:
		return moduleText("State.Stopped");
	case TargetState::NeedsAttention:
		break;
	}
	return moduleText("State.NeedsAttention");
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
