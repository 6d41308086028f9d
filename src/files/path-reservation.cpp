// SPDX-License-Identifier: GPL-2.0-or-later
#include "path-reservation.hpp"

#include <QDir>
#include <QFileInfo>
#include "marker-lock.hpp"

namespace {

constexpr uint32_t maxNameAttempts = 10000;

// Anything at the path, a folder or even a dangling symbolic link, makes
// the name unusable: the final move must never replace or follow anything.
bool isTaken(const QString &path)
{
	const QFileInfo info(path);
	return info.exists() || info.isSymLink();
}

} // namespace

QString lockMarkerPath(const QString &path)
{
	return path + QStringLiteral(".tandrel.lock");
}

PathReservation::PathReservation() = default;

PathReservation::~PathReservation()
{
	release();
}

void PathReservation::setName(const QString &outputFolder, const QString &baseName, const QString &extension)
{
	folder = outputFolder;
	base = baseName;
	suffix = extension;
}

void PathReservation::release()
{
	nameLock.reset();
}

std::unique_ptr<MarkerLock> PathReservation::handOverLock()
{
	return std::move(nameLock);
}

QString PathReservation::candidatePath(uint32_t number) const
{
	// One pass: a "%2" inside the base name is text, not a place for the number.
	const QString name = number == 1 ? base : QStringLiteral("%1 (%2)").arg(base, QString::number(number));
	return QDir(folder).filePath(name + suffix);
}

// A marker never goes stale by age; it is taken over only when the kernel
// says its holder no longer has it.
PathReservation::LockResult PathReservation::lockCandidate(const QString &candidate)
{
	auto lock = std::make_unique<MarkerLock>(lockMarkerPath(candidate));
	switch (lock->tryLock()) {
	case MarkerLock::Result::Locked:
		break;
	case MarkerLock::Result::Held:
	case MarkerLock::Result::Unknown:
	case MarkerLock::Result::OtherMachine:
		return LockResult::Taken;
	case MarkerLock::Result::Failed:
		return LockResult::Failed;
	}
	// The path may have been created between the first test and the lock.
	if (isTaken(candidate))
		return LockResult::Taken;
	nameLock = std::move(lock);
	return LockResult::Locked;
}

bool PathReservation::reserveUniquePath()
{
	release();
	// A relative folder would reserve beside the host's working directory.
	if (folder.isEmpty() || QDir::isRelativePath(folder))
		return false;
	while (attempt <= maxNameAttempts) {
		const QString candidate = candidatePath(attempt++);
		if (isTaken(candidate))
			continue;
		switch (lockCandidate(candidate)) {
		case LockResult::Locked:
			reservedPath = candidate;
			return true;
		case LockResult::Taken:
			break;
		case LockResult::Failed:
			return false;
		}
	}
	return false;
}
