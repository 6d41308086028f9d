// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <utility>

// Where a run is: nothing recording; clips recording; or, after a stop, the
// last clips finishing. A run moves through these in order and back to idle.
enum class RunPhase { Idle, Recording, Finishing };

// The run's phase and the flags that really are independent of it. Each
// flag means something in one phase only, and is only changed through the
// steps that allow it, so that a paused run that is not recording, or a
// deferred start while recording, cannot be written.
class RunState {
public:
	RunPhase phase() const { return current; }
	bool isIdle() const { return current == RunPhase::Idle; }
	bool isRecording() const { return current == RunPhase::Recording; }
	bool isFinishing() const { return current == RunPhase::Finishing; }

	// While recording: the run started with, or by, OBS's own recording
	// and stops and pauses with it.
	bool isTiedToObs() const { return tiedToObs; }
	// While recording: paused.
	bool isPaused() const { return paused; }
	// While finishing: OBS's recording started again, and a run follows it
	// once this one has finished.
	bool startsWhenFinished() const { return deferredStart; }

	void startRecording(bool tied, bool pausedAtStart)
	{
		current = RunPhase::Recording;
		tiedToObs = tied;
		paused = pausedAtStart;
		deferredStart = false;
	}
	void setPaused(bool pause) { paused = pause && isRecording(); }
	// Only a recording run has clips to finish.
	void startFinishing()
	{
		if (!isRecording())
			return;
		current = RunPhase::Finishing;
		tiedToObs = false;
		paused = false;
	}
	void setStartWhenFinished(bool start) { deferredStart = start && isFinishing(); }
	// Back to idle; true when a start was deferred until now.
	bool finish()
	{
		current = RunPhase::Idle;
		tiedToObs = false;
		paused = false;
		return std::exchange(deferredStart, false);
	}

private:
	RunPhase current = RunPhase::Idle;
	bool tiedToObs = false;
	bool paused = false;
	bool deferredStart = false;
};
