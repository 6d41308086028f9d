// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

// Finishing a take of many clips, with and without its timeline: how long
// the pass that ends the run holds up the user-interface thread, and how
// long the timeline's writer then works on a thread of its own. The
// controller runs its own rules on played clips, so the figure is the
// controller's and the writer's work alone, not the encoders'.
struct TakeFinishingOptions {
	int targets = 20;
	int restarts = 10;
	int rounds = 15;
};

// The report's lines; `error` says why when it is empty.
QString measureTakeFinishing(const TakeFinishingOptions &options, const QString &folder, QString *error);
