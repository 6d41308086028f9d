// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "held-source.hpp"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ClipRecording;

struct FrameSize {
	int32_t width = -1;
	int32_t height = -1;

	bool operator==(const FrameSize &other) const { return width == other.width && height == other.height; }
	bool operator!=(const FrameSize &other) const { return !(*this == other); }
};

// Why the running clips must end although OBS goes on.
enum class ShutdownReason { CollectionSwitch, ProfileSwitch, Exit };

// How long a stopped clip's output may take to finish its file, at the end
// of a run as at OBS's exit or a profile switch.
constexpr int64_t finishTimeoutNs = 5'000'000'000;

// The controller's bookkeeping for one target. Records outlive a run so the
// dashboard can keep showing how each target ended.
struct RecordingTarget {
	RecordingTarget();
	~RecordingTarget();
	RecordingTarget(RecordingTarget &&) noexcept;
	RecordingTarget &operator=(RecordingTarget &&) noexcept;
	RecordingTarget(const RecordingTarget &) = delete;
	RecordingTarget &operator=(const RecordingTarget &) = delete;

	std::unique_ptr<ClipRecording> clipRecording;
	// A clip whose output had not stopped when the finishing gave up on it:
	// its card says it needs attention, but it is watched until
	// `lateWatchUntil` and saved after all if its output stops by then.
	std::unique_ptr<ClipRecording> lateClip;
	int64_t lateWatchUntil = 0;
	// Finishing off the dashboard (RecordingController::backgroundTargets), since the scene
	// collection changed or a new run began; a clip of an earlier run counts
	// in neither the status line of the run now going nor its cards.
	bool inBackground = false;
	bool fromEarlierRun = false;
	// What the card's tooltip says about the last clip, in the user's language.
	QString status;
	// Why the last clip needs attention, without the working file `status`
	// then names.
	QString failure;
	// The last clip was saved; `status` then starts with the saved state's name.
	bool saved = false;
	QString filePath;
	QString patternUsed;
	QString uuid;
	QString name;
	QString typeLabel;
	bool isScene = false;
	int32_t clipCount = 0;
	uint64_t skippedFrames = 0;
	int64_t recordedSeconds = 0;
	bool stopping = false;
	bool attention = false;
	bool restartPending = false;
	FrameSize settleSize;
	int64_t stopRequestedAt = 0;
	int64_t notBefore = 0;
	int64_t clipStartedAt = 0;
	HeldSource heldSource;
};

// Keyed by uuid; QString's operator< compares UTF-16 code units, case-sensitively.
using RecordingTargets = std::map<QString, RecordingTarget>;
