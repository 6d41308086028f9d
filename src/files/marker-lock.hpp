// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A lock marker: a small file beside a reserved path, held by the kernel's
// lock on it (an open-file-description lock) for as long as its holder has
// it open. Whether a marker is held is asked of the kernel, never decided
// from the process id written in it: in a sandbox (the Flatpak, any PID
// namespace) a restarted OBS gets the id its crashed predecessor had. The
// kernel drops the lock when the holder ends, however it ends.
//
// Some file systems (a few FUSE and SMB mounts) take a lock without keeping
// a second holder out. Each lock is checked for that with a second open of
// the marker; where locks do not work, a marker is held by having been made
// and by nothing else, so a marker found there is taken as held.

#include <QString>

class MarkerLock {
public:
	enum class Result {
		Locked,
		// Another holder has it, in this process or another.
		Held,
		// The file system gives no working locks and the marker was there
		// already: whether its holder still runs cannot be told.
		Unknown,
		// Written on another machine, whose locks a network file system
		// may not show here: taken as held.
		OtherMachine,
		// The marker could not be made or opened.
		Failed,
	};

	explicit MarkerLock(const QString &path);
	// Releases a held marker, which removes it.
	~MarkerLock();
	MarkerLock(const MarkerLock &) = delete;
	MarkerLock &operator=(const MarkerLock &) = delete;

	Result tryLock();
	bool isLocked() const { return descriptor >= 0; }
	// The system's words for the last Failed.
	QString errorText() const { return error; }

private:
	QString markerPath;
	QString error;
	int descriptor = -1;
};
