// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// How a clip of the run ended, as the run's report lists it.
enum class ClipEnd {
	// Saved at `path`.
	Saved,
	// Needs attention: `error` is the card's text, `path` the working file
	// to look at.
	Failed,
	// Not finished when OBS closed or switched profile: `path` is the
	// working file the next start recovers.
	LeftForRecovery,
};

// A clip the run finished.
struct FinishedClip {
	QString uuid;
	QString name;
	QString path;
	QString error;
	ClipEnd end = ClipEnd::Saved;
	// The clip's frames and those its encoder skipped.
	uint64_t frames = 0;
	uint64_t skippedFrames = 0;
};

// The take's timeline files, or why they could not be written.
struct TimelineReport {
	// Empty where the build writes no OpenTimelineIO file.
	QString otioPath;
	QString edlPath;
	QString error;
};

// A marker the run placed: its name, the time-of-day timecode of its frame
// and that frame's seconds from the take's start.
struct RunMarker {
	QString name;
	QString timecode;
	double seconds = 0;
};

// How a run ended, as control surfaces announce it.
struct RunReport {
	int32_t number = 0;
	QString summary;
	std::vector<FinishedClip> clips;
	// Absent when the setting is off or no clip was saved (nor when it
	// waits for a clip still finishing: that one is written later).
	std::optional<TimelineReport> timeline;
	std::vector<RunMarker> markers;
};
