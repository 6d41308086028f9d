// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <obs.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Where OBS's program switched, seen when it happens. OBS announces the new
// program scene once its transition has ended, through its user-interface
// thread's queue, which a loaded machine can hold up for many frames. A
// transition's start, by contrast, is signalled at once, and it shows from
// the first frame OBS renders after it: the watch notes that frame as OBS's
// renderer begins it. OBS's transitions are private sources, whose signals
// reach only those connected to each, so the watch follows the ones it is
// given.
class ProgramSwitchWatch {
public:
	ProgramSwitchWatch() = default;
	~ProgramSwitchWatch();
	ProgramSwitchWatch(const ProgramSwitchWatch &) = delete;
	ProgramSwitchWatch &operator=(const ProgramSwitchWatch &) = delete;

	// Follows these transitions from now on, and no others, forgetting any
	// start seen before.
	void follow(const std::vector<obs_source_t *> &transitions);
	// When the first frame of the switch `transition` started last was
	// rendered (steady clock), told once; 0 when it started none since it
	// was last asked (OBS also sets a scene without a transition) or another
	// transition started since.
	int64_t takeSwitchOf(obs_source_t *transition);

private:
	static void onTransitionStart(void *param, calldata_t *data);
	static void onFrame(void *param, float seconds);
	void stopFollowing();
	void forgetStart();

	// Weak: OBS may free a transition at any time, its signals with it.
	std::vector<OBSWeakSource> followed;
	bool ticking = false;

	// Lets the renderer pass by without the lock while no start waits.
	std::atomic<bool> startWaitsForFrame{false};
	std::mutex lock;
	// Only compared, never used: the transition may be gone by then.
	const obs_source_t *startedTransition = nullptr;
	int64_t startedAt = 0;
	// Where the next frame on OBS's grid was due at the start: the answer
	// should the renderer not have come round yet.
	int64_t dueFrameAt = 0;
	int64_t firstFrameAt = 0;
};
