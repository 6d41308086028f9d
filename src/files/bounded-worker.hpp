// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Work on a thread of its own that its owner waits for only up to a bound.
// OBS's user-interface thread owns these, and a disk that stopped answering
// (a dead network share, a hung USB disk) must not hold it: work still
// running when the owner stops waiting is left to end by itself, or with
// the process. The work must therefore own everything it touches.
class BoundedWorker {
public:
	// How long the destructor waits for the work.
	static constexpr int destroyWaitMs = 1000;

	// `destroyBoundMs`: the destructor's bound, for an owner with less time.
	explicit BoundedWorker(std::function<void()> work, int destroyBoundMs = destroyWaitMs);
	~BoundedWorker();
	BoundedWorker(const BoundedWorker &) = delete;
	BoundedWorker &operator=(const BoundedWorker &) = delete;

	// True once the work has ended; waits up to `timeoutMs` for it.
	bool waitFor(int timeoutMs);

private:
	struct State {
		std::mutex lock;
		std::condition_variable ended;
		bool done = false;
	};
	std::shared_ptr<State> state;
	int destroyWait;
	std::thread thread;
};
