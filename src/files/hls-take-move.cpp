// SPDX-License-Identifier: GPL-2.0-or-later
#include "hls-take-move.hpp"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray entryPath(const QString &folder, const QString &name)
{
	return QFile::encodeName(folder + QLatin1Char('/') + name);
}

// Every name in the folder but the manifest; false when the folder could
// not be read to its end.
bool takeEntries(const QString &folder, QStringList *names)
{
	DIR *dir = opendir(QFile::encodeName(folder).constData());
	if (!dir)
		return false;
	const QString manifest = QFileInfo(takeManifestPath(folder)).fileName();
	for (;;) {
		errno = 0;
		const dirent *entry = readdir(dir);
		if (!entry)
			break;
		const QString name = QFile::decodeName(entry->d_name);
		if (name != QLatin1String(".") && name != QLatin1String("..") && name != manifest)
			names->append(name);
	}
	const int error = errno;
	closedir(dir);
	errno = error;
	return error == 0;
}

// Never over anything: a file system without the no-replace rename gets a
// hard link (refused when the name is taken) and then the old name goes.
bool renameEntry(const QByteArray &from, const QByteArray &to)
{
	if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
		return true;
	if (errno != EINVAL && errno != ENOSYS)
		return false;
	struct stat info = {};
	if (lstat(from.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
		errno = EINVAL;
		return false;
	}
	if (link(from.constData(), to.constData()) != 0)
		return false;
	return unlink(from.constData()) == 0;
}

bool removeManifestAndFolder(const QString &folder)
{
	return (unlink(QFile::encodeName(takeManifestPath(folder)).constData()) == 0 || errno == ENOENT) &&
	       rmdir(QFile::encodeName(folder).constData()) == 0;
}

void setError(QString *osError, int error)
{
	if (osError)
		*osError = qt_error_string(error);
}

} // namespace

MoveResult moveHlsTake(const QString &workingFolder, TakeManifest &take, const QString &target, QString *osError)
{
	take.movingTo = target;
	if (!writeTakeManifest(workingFolder, take)) {
		take.movingTo.clear();
		setError(osError, errno);
		return MoveResult::Failed;
	}
	const QByteArray to = QFile::encodeName(target);
	// Making the folder claims the name; it gets the permissions the
	// user's umask gives any new folder, where the working folder is
	// private to its owner.
	if (mkdir(to.constData(), 0777) != 0) {
		const int error = errno;
		take.movingTo.clear();
		writeTakeManifest(workingFolder, take);
		setError(osError, error);
		return error == EEXIST ? MoveResult::TargetExists : MoveResult::Failed;
	}
	QStringList names;
	bool listed = takeEntries(workingFolder, &names);
	int error = errno;
	qsizetype moved = 0;
	for (; listed && moved < names.size(); moved++) {
		if (!renameEntry(entryPath(workingFolder, names[moved]), entryPath(target, names[moved]))) {
			error = errno;
			break;
		}
	}
	if (listed && moved == names.size()) {
		// The take is saved; a working folder that could not be
		// removed is empty but for its manifest, and the recovery
		// finds nothing left to move.
		removeManifestAndFolder(workingFolder);
		return MoveResult::Moved;
	}
	for (qsizetype back = 0; back < moved; back++)
		rename(entryPath(target, names[back]).constData(), entryPath(workingFolder, names[back]).constData());
	rmdir(to.constData());
	take.movingTo.clear();
	writeTakeManifest(workingFolder, take);
	setError(osError, error);
	return MoveResult::Failed;
}

bool finishHlsMove(const QString &workingFolder, const TakeManifest &take, QString *osError)
{
	struct stat info = {};
	if (take.movingTo.isEmpty() || lstat(QFile::encodeName(take.movingTo).constData(), &info) != 0) {
		setError(osError, ENOENT);
		return false;
	}
	// Something else took the name: nothing of the take goes into it.
	if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
		setError(osError, EEXIST);
		return false;
	}
	QStringList names;
	if (!takeEntries(workingFolder, &names)) {
		setError(osError, errno);
		return false;
	}
	for (const QString &name : names) {
		if (!renameEntry(entryPath(workingFolder, name), entryPath(take.movingTo, name))) {
			setError(osError, errno);
			return false;
		}
	}
	removeManifestAndFolder(workingFolder);
	return true;
}
