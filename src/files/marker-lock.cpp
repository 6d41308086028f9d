// SPDX-License-Identifier: GPL-2.0-or-later
#include "marker-lock.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool lockWhole(int descriptor)
{
	struct flock whole = {};
	whole.l_type = F_WRLCK;
	whole.l_whence = SEEK_SET;
	return fcntl(descriptor, F_OFD_SETLK, &whole) == 0;
}

bool isHeldError(int error)
{
	return error == EAGAIN || error == EACCES;
}

// The marker's path still names the file that is open: its last holder may
// have removed it between the open and the lock.
bool stillNamed(int descriptor, const QByteArray &path)
{
	struct stat open = {};
	struct stat named = {};
	return fstat(descriptor, &open) == 0 && lstat(path.constData(), &named) == 0 && open.st_dev == named.st_dev &&
	       open.st_ino == named.st_ino;
}

// A lock that does not keep a second open of the same file out is no lock
// (a FUSE file system forwarding every lock as its own process's, say).
bool lockExcludes(const QByteArray &path)
{
	const int second = open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
	if (second < 0)
		return true;
	const bool excluded = !lockWhole(second) && isHeldError(errno);
	close(second);
	return excluded;
}

// For the user who looks, and for older versions, which read markers as
// QLockFile writes them: process id, application, machine.
void describeHolder(int descriptor)
{
	const QByteArray text = QByteArray::number(qint64(getpid())) + '\n' +
				QCoreApplication::applicationName().toUtf8() + '\n' +
				QSysInfo::machineHostName().toUtf8() + '\n';
	if (ftruncate(descriptor, 0) == 0 && pwrite(descriptor, text.constData(), size_t(text.size()), 0) < 0) {
		// Only a description: the lock is what holds.
	}
}

// The machine an existing marker names (its third line), empty when it
// names none.
QByteArray markerMachine(int descriptor)
{
	char text[512] = {};
	const ssize_t length = pread(descriptor, text, sizeof(text) - 1, 0);
	if (length <= 0)
		return QByteArray();
	const QList<QByteArray> lines = QByteArray(text, length).split('\n');
	return lines.size() > 2 ? lines.at(2).trimmed() : QByteArray();
}

} // namespace

MarkerLock::MarkerLock(const QString &path) : markerPath(path) {}

MarkerLock::~MarkerLock()
{
	if (descriptor < 0)
		return;
	const QByteArray path = QFile::encodeName(markerPath);
	if (stillNamed(descriptor, path))
		unlink(path.constData());
	close(descriptor);
}

MarkerLock::Result MarkerLock::tryLock()
{
	if (descriptor >= 0)
		return Result::Locked;
	const QByteArray path = QFile::encodeName(markerPath);
	for (int attempt = 0; attempt < 8; attempt++) {
		bool made = true;
		int marker = open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
		if (marker < 0 && errno == EEXIST) {
			made = false;
			marker = open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
			if (marker < 0 && errno == ENOENT)
				continue;
		}
		if (marker < 0) {
			error = qt_error_string(errno);
			return Result::Failed;
		}
		bool locked = lockWhole(marker);
		const int lockError = errno;
		if (!locked && isHeldError(lockError)) {
			close(marker);
			return Result::Held;
		}
		// Older versions hold their markers with flock().
		if (flock(marker, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
			if (made)
				unlink(path.constData());
			close(marker);
			return Result::Held;
		}
		if (locked && !stillNamed(marker, path)) {
			close(marker);
			continue;
		}
		const QByteArray machine = made ? QByteArray() : markerMachine(marker);
		if (!machine.isEmpty() && machine != QSysInfo::machineHostName().toUtf8()) {
			close(marker);
			return Result::OtherMachine;
		}
		// No working locks: only a marker made just now is ours.
		if (!locked || !lockExcludes(path)) {
			if (!made) {
				close(marker);
				return Result::Unknown;
			}
		}
		describeHolder(marker);
		descriptor = marker;
		return Result::Locked;
	}
	return Result::Held;
}
