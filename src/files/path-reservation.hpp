// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class MarkerLock;

// The final path of one clip: the first free name among "base.ext",
// "base (2).ext", "base (3).ext" … in the output folder, held exclusively
// (also against other processes) by a lock marker beside it until the clip
// is done. Recordings are only moved there when they are finished, so the
// marker is what keeps two clips from choosing the same name meanwhile.
class PathReservation {
public:
	PathReservation();
	~PathReservation();
	PathReservation(const PathReservation &) = delete;
	PathReservation &operator=(const PathReservation &) = delete;

	// Where and under which name to look; the numbering is kept.
	void setName(const QString &outputFolder, const QString &baseName, const QString &extension);

	// Releases the held reservation, then reserves the next free name. The
	// numbering continues from the last number tried and ends after 10000
	// numbers in all. On false nothing is held and finalPath() is unchanged.
	bool reserveUniquePath();
	// Deletes the marker of the held reservation, if any.
	void release();
	// Hands the held marker over, for whoever takes it to let go of (which
	// deletes it); nothing is held here any more, and finalPath() stays.
	std::unique_ptr<MarkerLock> handOverLock();

	bool isHeld() const { return nameLock != nullptr; }
	// The last path reserved, empty before the first success.
	QString finalPath() const { return reservedPath; }
	QString outputFolder() const { return folder; }
	QString baseName() const { return base; }
	QString extension() const { return suffix; }
	uint32_t nameAttempt() const { return attempt; }

private:
	QString candidatePath(uint32_t number) const;
	// Outcome of trying to lock one candidate.
	enum class LockResult { Locked, Taken, Failed };
	LockResult lockCandidate(const QString &candidate);

	QString folder;
	QString base;
	QString suffix;
	QString reservedPath;
	uint32_t attempt = 1;
	std::unique_ptr<MarkerLock> nameLock;
};

// The marker file that holds a reserved path.
QString lockMarkerPath(const QString &path);
