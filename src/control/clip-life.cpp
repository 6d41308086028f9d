// SPDX-License-Identifier: GPL-2.0-or-later
#include "clip-life.hpp"

#include "engine/clip-recording.hpp"

namespace {

// Recording and Stopping are left out because a clip is then held in `running`, and assigning
// another would destroy it.
bool mayBegin(ClipPhase phase)
{
	return phase == ClipPhase::Idle || phase == ClipPhase::Waiting || phase == ClipPhase::Ended;
}

} // namespace

void ClipLife::begin(std::unique_ptr<ClipRecording> clip, int64_t now)
{
	if (!mayBegin(current) || !clip)
		return;
	current = ClipPhase::Recording;
	running = std::move(clip);
	startedAt = now;
	stopAskedAt = 0;
	restarts = false;
	settling = FrameSize();
	notBefore = 0;
}

void ClipLife::waitForVideo(int64_t retryAt)
{
	if (!mayBegin(current))
		return;
	// A restart pending stays: once the video is back, its size must settle.
	current = ClipPhase::Waiting;
	notBefore = retryAt;
}

void ClipLife::sampleSize(FrameSize size, int64_t retryAt)
{
	// Without a pending restart the sample is dropped, so an ordinary wait for video keeps its own
	// retry time.
	if ((current != ClipPhase::Ended && current != ClipPhase::Waiting) || !restarts)
		return;
	settling = size;
	notBefore = retryAt;
}

void ClipLife::requestStop(int64_t now, bool restart)
{
	if (current != ClipPhase::Recording)
		return;
	current = ClipPhase::Stopping;
	stopAskedAt = now;
	restarts = restart;
}

std::unique_ptr<ClipRecording> ClipLife::end(ClipOutcome outcome, int64_t watchUntil)
{
	if (current != ClipPhase::Recording && current != ClipPhase::Stopping)
		return nullptr;
	// `restarts` is left as requestStop() set it, so a restart asked for there is still pending
	// once the clip has ended.
	current = ClipPhase::Ended;
	lastOutcome = outcome;
	stopAskedAt = 0;
	// begin() does not clear this flag; a resumed clip leaves Stopping only through here, so the
	// next clip starts with it false.
	resumedLate = false;
	settling = FrameSize();
	notBefore = 0;
	std::unique_ptr<ClipRecording> done = std::move(running);
	// An output that has not stopped keeps writing what its writer holds:
	// stopping it now would cut that off, so it is watched a while longer.
	if (done && !done->hasStopped() && watchUntil != 0) {
		late = std::move(done);
		lateUntil = watchUntil;
	}
	// Null when the clip has just moved to `late`; the caller then has nothing to let go of.
	return done;
}

void ClipLife::failToStart()
{
	if (!mayBegin(current))
		return;
	current = ClipPhase::Ended;
	lastOutcome = ClipOutcome::Failed;
	restarts = false;
	settling = FrameSize();
	notBefore = 0;
}

void ClipLife::putBack()
{
	restarts = false;
	settling = FrameSize();
	notBefore = 0;
	if (current != ClipPhase::Recording && current != ClipPhase::Stopping)
		current = ClipPhase::Idle;
}

void ClipLife::takeOff()
{
	restarts = false;
	settling = FrameSize();
	notBefore = 0;
	// Only a failure is rewritten: the phase stays Ended, and a saved clip stays Saved.
	if (needsAttention())
		lastOutcome = ClipOutcome::Stopped;
}

bool ClipLife::resumeLateClip()
{
	if (!late || current == ClipPhase::Recording || current == ClipPhase::Stopping)
		return false;
	current = ClipPhase::Stopping;
	running = std::move(late);
	lateUntil = 0;
	restarts = false;
	resumedLate = true;
	return true;
}

std::unique_ptr<ClipRecording> ClipLife::dropLateClip()
{
	lateUntil = 0;
	// The move leaves `late` null, so lateClip() reports nothing from here on.
	return std::move(late);
}

void ClipLife::release()
{
	// The phase is not reset, so clip() can be null afterwards even while isRecording() holds.
	running.reset();
	late.reset();
}
