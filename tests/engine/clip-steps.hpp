// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Steps the engine tests share around a real clip: the naming values of a
// fixed run, and stopping a clip the way the controller does.
#include "files/naming-pattern.hpp"

#include <QString>

#include <functional>

class RecordingController;
struct RecordingTarget;

// Run 1, clip 1, started on 16 December 2026 at 09:30:00 in the collection
// "Engine"; the scene is the target's own name.
NamingContext engineNamingContext(const QString &name, bool isScene);

// Asks the target's clip to stop as the controller does and runs the finalisation
// passes until nothing is pending; false when that takes over two minutes
// (the 5-second limit of the finalisation has tests of its own), or when
// `onceStopped`, run after the output has stopped and before the first
// pass, returns false.
bool stopAndFinishTarget(RecordingController &controller, RecordingTarget &target,
			 const std::function<bool()> &onceStopped = {});
