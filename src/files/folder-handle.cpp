// SPDX-License-Identifier: GPL-2.0-or-later
#include "folder-handle.hpp"

#include <QFile>

#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

// Windows does not let a folder with an open file be renamed or removed.
FolderHandle::FolderHandle(const QString &) {}
FolderHandle::~FolderHandle() = default;
QString FolderHandle::currentPath(const QString &expected) const
{
	return expected;
}

#else

namespace {

bool sameFolder(const struct stat &held, const QByteArray &path)
{
	struct stat info = {};
	return stat(path.constData(), &info) == 0 && info.st_dev == held.st_dev && info.st_ino == held.st_ino;
}

// The kernel's name for what a descriptor refers to; a removed folder's
// name ends in " (deleted)", one on a detached mount is relative to it.
QByteArray linkedName(int descriptor)
{
	const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
	QByteArray name(4096, '\0');
	const ssize_t length = readlink(link.constData(), name.data(), size_t(name.size()));
	if (length <= 0 || length >= name.size())
		return QByteArray();
	name.truncate(length);
	return name;
}

} // namespace

// O_PATH: the handle reads nothing and keeps no drive busy for writing.
FolderHandle::FolderHandle(const QString &path)
    : descriptor(open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
}

FolderHandle::~FolderHandle()
{
	if (descriptor >= 0)
		close(descriptor);
}

QString FolderHandle::currentPath(const QString &expected) const
{
	struct stat held = {};
	if (descriptor < 0 || fstat(descriptor, &held) != 0)
		return expected;
	if (held.st_nlink == 0)
		return QString();
	if (sameFolder(held, QFile::encodeName(expected)))
		return expected;
	const QByteArray now = linkedName(descriptor);
	return !now.isEmpty() && sameFolder(held, now) ? QFile::decodeName(now) : QString();
}

#endif

FolderHandle::FolderHandle(FolderHandle &&other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}

FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept
{
	std::swap(descriptor, other.descriptor);
	return *this;
}
