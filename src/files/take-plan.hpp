// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A take laid out in whole frames, the one layout both the OpenTimelineIO
// file and the EDL are made from, so the two always agree.

#include "take-timeline.hpp"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Frame numbers below count from the take's start, unless they say "of day".

// The frame a take-clock time falls in, rounded to the nearest frame, exact
// in integers for any usable rate and far beyond a day; times before the
// start fall on frame 0.
int64_t frameAt(int64_t ns, FrameRate rate);

// From 1 to 1000 frames per second, in terms small enough for frameAt().
bool isUsableFrameRate(FrameRate rate);

// One file placed on a track.
struct PlacedClip {
	// The saved file, or the working file of a clip that needs attention.
	QString mediaPath;
	bool needsAttention = false;
	// The file's first frame and the frame after its last.
	int64_t mediaStart = 0;
	int64_t mediaEnd = 0;
	// Where it shows on its target's track; a clip that overlaps the one
	// before it by a rounding frame starts later than its media.
	int64_t start = 0;
	int64_t end = 0;
	// The file's own timecode at its first frame, as a frame count from
	// midnight: the time of day of that frame when the file carries one,
	// else 0.
	int64_t timecodeStart = 0;

	// The file's own timecode, as a frame count, of a take frame it holds.
	int64_t sourceFrame(int64_t takeFrame) const { return timecodeStart + takeFrame - mediaStart; }

	// What the clip's encoder took and skipped (TakeClip).
	uint64_t frames = 0;
	uint64_t skippedFrames = 0;
};

struct PlacedTarget {
	const TakeTarget *target = nullptr;
	std::vector<PlacedClip> clips;
};

// A stretch of the program cut: the ISO clip of the scene on program, or
// black where that scene was not recorded.
struct ProgramPiece {
	int64_t start = 0;
	int64_t end = 0;
	std::optional<PlacedClip> clip;
	// A dissolve from the piece before, starting where this piece starts.
	int64_t dissolveFrames = 0;
};

struct PlacedMarker {
	QString name;
	int64_t frame = 0;
};

struct TakePlan {
	FrameRate rate;
	// The take's start as a frame count from midnight.
	int64_t startOfDayFrame = 0;
	int64_t endFrame = 0;
	std::vector<PlacedTarget> targets;
	// Begins where the first program change falls and ends with the last
	// recorded piece: black at the end adds nothing.
	std::vector<ProgramPiece> program;
	std::optional<PlacedClip> obsRecording;
	// The take's markers in time order, each on the frame it fell in.
	std::vector<PlacedMarker> markers;
};

TakePlan planTake(const TakeTimeline &take);

// The take's start as a frame count from midnight.
int64_t startOfDayFrame(const TakeTimeline &take);

// The EDL of the plan's program cut under this title.
QString edlText(const TakePlan &plan, const QString &title);

// How a placed file is named in the timeline and the EDL.
QString clipDisplayName(const PlacedClip &clip);
