// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/dashboard-item.hpp"
#include "control/run-state.hpp"
#include "control/target-state.hpp"
#include "engine/clip-options.hpp"

#include <QString>

#include <cstdint>
#include <vector>

// One dashboard card as every view shows it: the dock's card, the remote's
// status and its state events render this value and work nothing out again.
struct CardView {
	DashboardItem item;
	bool selected = false;
	TargetState state = TargetState::Selected;
	// The state's detail, without the skipped-frames note the dock adds.
	QString detail;
	// Frames the target's clips of this run could not encode in time, and
	// all their video outputs handed the encoders.
	uint64_t skippedFrames = 0;
	uint64_t frames = 0;
	// The clip's file (final, or where it was left); empty before the first.
	QString filePath;
	// The file the card names: the clip's, or the one its next clip gets.
	QString fileName;
	// The pattern the named file was made with, and the one the next clip gets.
	QString shownPattern;
	QString nextPattern;
	int64_t elapsedSeconds = 0;
	// What the card sets for itself over the settings; the dock names it
	// in the card's tooltip.
	TargetOptions options;
};

// The run as the dashboard shows it.
struct RunView {
	RunPhase phase = RunPhase::Idle;
	bool paused = false;
	bool tiedToObs = false;
	int32_t number = 0;
	// How many cards are in each kind of state.
	int32_t selected = 0;
	int32_t recording = 0;
	int32_t waiting = 0;
	int32_t noNewVideo = 0;
	int32_t attention = 0;
	uint64_t skippedFrames = 0;
	// The line under the dashboard: the run's progress, or how the last run
	// ended, with the notes on the cards after it.
	QString statusLine;
	// The output folder's free space while recording; empty otherwise.
	QString freeSpace;
	bool freeSpaceLow = false;
};

// "N frames skipped.", the note a card and the status line add.
QString skippedFramesNote(uint64_t count);
// More than 1 % of the frames were skipped: the card shows its count in the
// attention colour.
bool skippedFramesNeedAttention(uint64_t skipped, uint64_t frames);

// The whole dashboard at one instant, in the dashboard's order.
struct DashboardSnapshot {
	RunView run;
	std::vector<CardView> cards;
	// The pattern a file is named with unless its card has its own.
	QString defaultPattern;
};
