// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class QWidget;

// What the cards' meters take from OBS so that they read like its own mixer.

// The decay rate OBS's meters use when the profile sets none, in dB per second.
constexpr double defaultMeterDecayRate = 23.53;

// The first meter of OBS's own audio mixer in `mainWindow`, whose colours
// the cards copy; null when there is none.
QWidget *findHostMeter(QWidget *mainWindow);

// The channels of OBS's main audio, 2 before it has any.
int mainAudioChannels();

// The profile's meter decay rate, or the default when it sets none.
double profileMeterDecayRate();
