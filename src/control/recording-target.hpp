// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "clip-life.hpp"
#include "held-source.hpp"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Why the running clips must end although OBS goes on.
enum class ShutdownReason { CollectionSwitch, ProfileSwitch, Exit };

// How long a stopped clip's output may take to finish its file, at the end
// of a run as at OBS's exit or a profile switch.
constexpr int64_t finishTimeoutNs = 5'000'000'000;

// The controller's bookkeeping for one target: where its clips are (`life`)
// and what its card says about them. Records outlive a run so the dashboard
// can keep showing how each target ended.
struct RecordingTarget {
	RecordingTarget();
	~RecordingTarget();
	RecordingTarget(RecordingTarget &&) noexcept;
	RecordingTarget &operator=(RecordingTarget &&) noexcept;
	RecordingTarget(const RecordingTarget &) = delete;
	RecordingTarget &operator=(const RecordingTarget &) = delete;

	ClipLife life;
	// Finishing off the dashboard (RecordingController::backgroundTargets), since the scene
	// collection changed or a new run began; a clip of an earlier run counts
	// in neither the status line of the run now going nor its cards.
	bool inBackground = false;
	bool fromEarlierRun = false;
	// What the card says about the last clip, in the user's language.
	QString detail;
	// Why the last clip needs attention, without the working file `detail`
	// then names.
	QString failureReason;
	QString filePath;
	QString patternUsed;
	QString uuid;
	QString name;
	QString typeLabel;
	bool isScene = false;
	int32_t clipCount = 0;
	uint64_t skippedFrames = 0;
	// All the frames its clips' video outputs handed their encoders.
	uint64_t frames = 0;
	int64_t recordedSeconds = 0;
	HeldSource heldSource;
};

// Keyed by uuid; QString's operator< compares UTF-16 code units, case-sensitively.
using RecordingTargets = std::map<QString, RecordingTarget>;
