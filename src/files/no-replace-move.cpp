// SPDX-License-Identifier: GPL-2.0-or-later
#include "no-replace-move.hpp"

#include <QDir>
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

MoveResult moveWithoutReplacing(const QString &source, const QString &target, QString *osError)
{
	// No flags: never replace an existing target, never copy across volumes.
	if (MoveFileExW(reinterpret_cast<const wchar_t *>(source.utf16()),
			reinterpret_cast<const wchar_t *>(target.utf16()), 0))
		return MoveResult::Moved;
	const DWORD error = GetLastError();
	if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
		return MoveResult::TargetExists;
	if (osError)
		*osError = qt_error_string(int(error));
	return MoveResult::Failed;
}

#else

namespace {

// For file systems without an atomic no-replace rename: a hard link fails
// when the target exists, and only then is the old name removed.
MoveResult linkThenUnlink(const QByteArray &from, const QByteArray &to)
{
	struct stat info = {};
	if (lstat(from.constData(), &info) != 0)
		return MoveResult::Failed;
	if (!S_ISREG(info.st_mode)) {
		errno = EINVAL;
		return MoveResult::Failed;
	}
	if (link(from.constData(), to.constData()) != 0)
		return errno == EEXIST ? MoveResult::TargetExists : MoveResult::Failed;
	unlink(from.constData());
	return MoveResult::Moved;
}

// A folder (an HLS take) is saved as a new folder made where it goes, and
// its entries are moved into it. Making the folder is what claims the name,
// so no no-replace rename is needed; and the new folder has the permissions
// the user's umask gives any new folder, where the working folder it came
// from is private to its owner. An entry that cannot be moved puts back
// those already moved, so the take stays whole where it was.
MoveResult moveFolderEntries(const QString &source, const QString &target)
{
	const QByteArray to = QFile::encodeName(target);
	if (mkdir(to.constData(), 0777) != 0)
		return errno == EEXIST ? MoveResult::TargetExists : MoveResult::Failed;
	const QStringList names =
		QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
	auto entry = [](const QString &folder, const QString &name) {
		return QFile::encodeName(folder + QLatin1Char('/') + name);
	};
	for (qsizetype i = 0; i < names.size(); i++) {
		if (rename(entry(source, names[i]).constData(), entry(target, names[i]).constData()) == 0)
			continue;
		const int error = errno;
		for (qsizetype back = 0; back < i; back++)
			rename(entry(target, names[back]).constData(), entry(source, names[back]).constData());
		rmdir(to.constData());
		errno = error;
		return MoveResult::Failed;
	}
	// The take is saved; an empty working folder left behind is harmless.
	rmdir(QFile::encodeName(source).constData());
	return MoveResult::Moved;
}

MoveResult moveEntry(const QString &source, const QString &target)
{
	const QByteArray from = QFile::encodeName(source);
	const QByteArray to = QFile::encodeName(target);
	struct stat info = {};
	if (lstat(from.constData(), &info) == 0 && S_ISDIR(info.st_mode))
		return moveFolderEntries(source, target);
	if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
		return MoveResult::Moved;
	if (errno == EEXIST)
		return MoveResult::TargetExists;
	if (errno == EINVAL || errno == ENOSYS)
		return linkThenUnlink(from, to);
	return MoveResult::Failed;
}

} // namespace

MoveResult moveWithoutReplacing(const QString &source, const QString &target, QString *osError)
{
	const MoveResult result = moveEntry(source, target);
	if (result == MoveResult::Failed && osError)
		*osError = qt_error_string(errno);
	return result;
}

#endif
