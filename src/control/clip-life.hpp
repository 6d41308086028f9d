// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

class ClipRecording;

// A source's video size; FrameSize() when no such source exists.
struct FrameSize {
	int32_t width = -1;
	int32_t height = -1;

	bool operator==(const FrameSize &other) const { return width == other.width && height == other.height; }
	bool operator!=(const FrameSize &other) const { return !(*this == other); }
};

// Where a target's clips are within a run: nothing yet; waiting for its
// source's first frame; a clip recording; that clip finishing; or ended.
enum class ClipPhase { Idle, Waiting, Recording, Stopping, Ended };

// How the last clip ended: saved under its name; ended without a file (no
// video was written, or the target was taken off); or in need of attention
// (it could not start, or not be finished).
enum class ClipOutcome { Saved, Stopped, Failed };

// A target's clip life: its phase and the values that belong to one phase
// only, each changed only through the step that allows it, so that a stop
// asked of no clip or a restart pending while idle cannot be written. One
// more clip may be watched apart from the phase: one the finishing gave up
// on, saved after all if its output stops within the watch.
class ClipLife {
public:
	ClipPhase phase() const { return current; }
	bool isIdle() const { return current == ClipPhase::Idle; }
	bool isWaiting() const { return current == ClipPhase::Waiting; }
	bool isRecording() const { return current == ClipPhase::Recording; }
	bool isStopping() const { return current == ClipPhase::Stopping; }
	bool hasEnded() const { return current == ClipPhase::Ended; }
	// Ended: how.
	ClipOutcome outcome() const { return lastOutcome; }
	bool isSaved() const { return hasEnded() && lastOutcome == ClipOutcome::Saved; }
	bool needsAttention() const { return hasEnded() && lastOutcome == ClipOutcome::Failed; }

	// Recording and Stopping: the clip, and when it started.
	ClipRecording *clip() const { return running.get(); }
	int64_t clipStartedAt() const { return startedAt; }
	// Stopping: when the stop was asked for.
	int64_t stopRequestedAt() const { return stopAskedAt; }
	// Stopping: the clip is one the finishing gave up on, which stopped
	// within its watch after all.
	bool finishesLateClip() const { return resumedLate; }
	// Stopping, Ended and Waiting: the clip was stopped for a new size of its
	// source, and the next one starts once that size settles.
	bool restartPending() const { return restarts; }
	FrameSize settleSize() const { return settling; }
	// Waiting, and Ended with a restart pending: the next try is not before this.
	int64_t nextTryAt() const { return notBefore; }

	// The clip the finishing gave up on, watched until `lateWatchUntil`.
	ClipRecording *lateClip() const { return late.get(); }
	int64_t lateWatchUntil() const { return lateUntil; }

	// Steps. Each does nothing from a phase that does not allow it.
	//
	// Idle, Waiting or Ended: `clip` records from `now` on.
	void begin(std::unique_ptr<ClipRecording> clip, int64_t now);
	// Idle, Waiting or Ended: the source has no video yet; tried again at `retryAt`.
	void waitForVideo(int64_t retryAt);
	// Ended or Waiting with a restart pending: the source's size seen now;
	// tried again at `retryAt`, when it must still be the same.
	void sampleSize(FrameSize size, int64_t retryAt);
	// Recording: the clip is asked to stop (`restart`: for a new size).
	void requestStop(int64_t now, bool restart = false);
	// Recording or Stopping: the clip is done; what became of it. A clip
	// that has not stopped (the finishing gave up) goes on being watched
	// until `watchUntil`. Returns the clip, which the caller lets go of.
	std::unique_ptr<ClipRecording> end(ClipOutcome outcome, int64_t watchUntil = 0);
	// Idle, Waiting or Ended: could not start.
	void failToStart();
	// The target is on the dashboard again during a run: what the last clip
	// left (attention, a pending restart, a wait) is forgotten, and a clip
	// still recording goes on.
	void putBack();
	// The target is taken off the dashboard without a running clip: it
	// needs no attention any more and restarts nothing.
	void takeOff();
	// The watched clip: stopped within the watch, it is finished as any
	// other (Stopping again) when nothing else records; or let go of.
	bool resumeLateClip();
	std::unique_ptr<ClipRecording> dropLateClip();

	// Everything is let go of, the running clip first.
	void release();

private:
	ClipPhase current = ClipPhase::Idle;
	ClipOutcome lastOutcome = ClipOutcome::Stopped;
	bool restarts = false;
	FrameSize settling;
	int64_t notBefore = 0;
	int64_t startedAt = 0;
	int64_t stopAskedAt = 0;
	std::unique_ptr<ClipRecording> running;
	std::unique_ptr<ClipRecording> late;
	int64_t lateUntil = 0;
	bool resumedLate = false;
};
