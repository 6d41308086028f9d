// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The timeline left beside a take's recordings: an OpenTimelineIO file with a
// track per recorded target, the program cut and OBS's own recording, and a
// CMX 3600 EDL of the program cut. Plain data in, files out; nothing here
// touches libobs or the user interface, so it may run on any thread.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A canvas frame rate as OBS keeps it: numerator / denominator frames per
// second (30000/1001 for 29.97).
struct FrameRate {
	int64_t numerator = 30;
	int64_t denominator = 1;
};

// How long one frame lasts at this rate; 0 for no rate.
inline int64_t frameDurationNs(FrameRate rate)
{
	return rate.numerator > 0 ? rate.denominator * 1'000'000'000 / rate.numerator : 0;
}

// Every time below is on the take clock: nanoseconds from the run's start.

// One file a target's recording produced.
struct TakeClip {
	QString savedPath;
	// The first and the last video frame written to the file.
	int64_t firstFrameNs = 0;
	int64_t lastFrameNs = 0;
	// The file was left in the working folder for the user to check; the
	// timeline then points at the working file.
	bool needsAttention = false;
	QString workingPath;
	// The file holds its own start timecode, the time of day of its first
	// frame; a file without one counts from 00:00:00:00, and the timeline
	// says so where it names the file's frames.
	bool carriesTimecode = false;
	// The frames its video output handed its encoder, and those it skipped
	// because the encoder fell behind.
	uint64_t frames = 0;
	uint64_t skippedFrames = 0;
};

struct TakeTarget {
	// The scene's or source's uuid: its track stays one if it is renamed.
	QString id;
	QString name;
	bool isScene = false;
	bool recordedAudio = false;
	// Clip 01, 02 … in recording order; a pause is the gap between two clips.
	std::vector<TakeClip> clips;
};

// OBS switched the program scene; a transition starts at `atNs` and lasts
// `transitionNs` (0 for a cut).
struct ProgramChange {
	int64_t atNs = 0;
	QString sceneName;
	int64_t transitionNs = 0;
};

// OBS's own recording of the program, when it ran during the take.
struct ObsRecording {
	QString path;
	int64_t startNs = 0;
	int64_t endNs = 0;
};

// A moment the user marked while the take ran, named.
struct TakeMarker {
	QString name;
	int64_t atNs = 0;
};

struct TakeTimeline {
	// The base name of the files and the timeline's title (see takeName()).
	QString name;
	// Local date and time of day at the run's start, 0 on the take clock.
	QDateTime startedAt;
	// When the run ended; 0 takes the end of the last recording.
	int64_t endNs = 0;
	FrameRate frameRate;
	std::vector<TakeTarget> targets;
	// The first change is the scene that was on program when the run started.
	std::vector<ProgramChange> programChanges;
	std::optional<ObsRecording> obsRecording;
	// In the order they were added.
	std::vector<TakeMarker> markers;
};

struct TimelineFiles {
	QString timelinePath;
	QString edlPath;
};

// "Take {session} {date} {time}" expanded as the naming patterns are, for
// example "Take 003 2026-12-16 14-03-22".
QString takeName(uint32_t sessionNumber, const QDateTime &startedAt);

// Writes "<name>.otio" (where the build has OpenTimelineIO) and "<name>.edl"
// into the output folder. Each is
// written beside its final place and moved there without replacing anything;
// when either name is taken both move on to the next free number together
// ("<name> (2).otio" and "<name> (2).edl"). Clips without a file are left
// out. On false `errorText` says why and `written` holds whatever was
// already saved.
bool writeTakeTimeline(const TakeTimeline &take, const QString &outputFolder, TimelineFiles *written,
		       QString *errorText);

// The EDL's text, as writeTakeTimeline() saves it; empty for a frame rate it
// cannot count in.
QString takeEdlText(const TakeTimeline &take);

// True for 29.97 and 59.94 (30000/1001 and 60000/1001), which count in
// drop-frame timecode; every other rate, 23.976 included, does not.
bool isDropFrameRate(FrameRate rate);

// SMPTE timecode of a frame count from midnight at this rate: "HH:MM:SS:FF",
// or "HH:MM:SS;FF" in drop-frame; hours wrap after a day. Empty for a rate
// below 1 or above 1000 frames per second.
QString frameTimecode(int64_t frame, FrameRate rate);

// The longest name a marker may have, in characters.
constexpr int maxMarkerNameLength = 256;

// The name a marker is given: what the user asked for, on one line and
// without the spaces around it, or "Marker <number>" (the take's marker
// count so far, plus one) when that leaves nothing.
QString markerName(const QString &asked, int number);

// Where a marker lands, in the take's whole frames: its time-of-day
// timecode, as the EDL's record side counts, and the seconds of its frame
// from the take's start, to the millisecond.
struct MarkerPlace {
	int64_t frame = 0;
	QString timecode;
	double seconds = 0;
};
MarkerPlace markerPlace(const TakeTimeline &take, int64_t atNs);
