// SPDX-License-Identifier: GPL-2.0-or-later
#include "no-replace-move.hpp"

#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

MoveResult moveWithoutReplacing(const QString &source, const QString &target)
{
	// No flags: never replace an existing target, never copy across volumes.
	if (MoveFileExW(reinterpret_cast<const wchar_t *>(source.utf16()),
			reinterpret_cast<const wchar_t *>(target.utf16()), 0))
		return MoveResult::Moved;
	const DWORD error = GetLastError();
	return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? MoveResult::TargetExists
									   : MoveResult::Failed;
}

#else

namespace {

// For file systems without an atomic no-replace rename: a hard link fails
// when the target exists, and only then is the old name removed.
MoveResult linkThenUnlink(const QByteArray &from, const QByteArray &to)
{
	struct stat info = {};
	if (lstat(from.constData(), &info) != 0 || !S_ISREG(info.st_mode))
		return MoveResult::Failed;
	if (link(from.constData(), to.constData()) != 0)
		return errno == EEXIST ? MoveResult::TargetExists : MoveResult::Failed;
	unlink(from.constData());
	return MoveResult::Moved;
}

} // namespace

MoveResult moveWithoutReplacing(const QString &source, const QString &target)
{
	const QByteArray from = QFile::encodeName(source);
	const QByteArray to = QFile::encodeName(target);
	if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
		return MoveResult::Moved;
	if (errno == EEXIST)
		return MoveResult::TargetExists;
	if (errno == EINVAL || errno == ENOSYS)
		return linkThenUnlink(from, to);
	return MoveResult::Failed;
}

#endif
