// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>

class QObject;

// How a piece of work handed to another thread ended.
enum class Handoff {
	// It ran, and has finished.
	Ran,
	// It was not begun in time, and never will be: a late request is never
	// carried out.
	TimedOut,
	// It was refused at once, without waiting (see `refuseOn`), or the
	// thread's object is gone.
	Refused,
	// It began in time but had not finished within its own bound; it
	// goes on, and may still take effect.
	Unfinished,
};

// Hands work from another thread (obs-websocket's, say) to the thread of
// `context` (OBS's user-interface thread, where the controller lives) and
// waits up to a bound for it to begin. Work not begun by then is cancelled;
// work already running is waited for up to a second bound, then left to
// finish. The work is kept for as long as it may run: it must own what it
// refers to.
class UiThreadHandoff {
public:
	explicit UiThreadHandoff(QObject *context) : target(context) {}

	// Work handed over from a thread for which `refuse` is true is refused
	// at once: a thread that must never wait on the user-interface thread.
	void refuseOn(std::function<bool()> refuse) { refuseHere = std::move(refuse); }

	Handoff run(std::function<void()> work, int timeoutMs, int runLimitMs) const;

private:
	QObject *target;
	std::function<bool()> refuseHere;
};
