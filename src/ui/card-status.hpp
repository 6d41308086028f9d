// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/target-state.hpp"

#include <QString>

#include <cstdint>

class QPalette;

// The colour a card's status pill is drawn in; every state belongs to
// exactly one group.
enum class StatusColourGroup { Neutral, Red, Green, Amber };

StatusColourGroup statusColourGroup(TargetState state);

// The pill's style sheet for a state on a light or a dark palette.
QString statusPillStyle(TargetState state, bool dark);
// Text in the attention colour (the "Needs attention" pill's), for a label.
QString attentionTextStyle(bool dark);

// The state's name as the pill shows it, in the user's language.
QString targetStateText(TargetState state);

// A palette is dark when the HSL lightness of its base colour, in its current
// colour group, is below the middle of the scale.
bool isDarkPalette(const QPalette &palette);

// Recorded time as hours:minutes:seconds, each at least two digits; hours
// are not wrapped, so a long recording keeps counting (100:00:00).
QString formatElapsed(int64_t seconds);
