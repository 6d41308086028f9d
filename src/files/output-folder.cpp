// SPDX-License-Identifier: GPL-2.0-or-later
#include "output-folder.hpp"

#include "text/module-text.hpp"

#include <QDir>
#include <QStandardPaths>
#include <QFileInfo>
#include <QTemporaryFile>

#include <exception>
#include <mutex>
#include <thread>

#include <sys/statvfs.h>

namespace {

bool fail(QString *message, const QString &text)
{
	if (message)
		*message = text;
	return false;
}

// A file created exclusively under a fresh name and removed again at once
// proves writability without touching anything of the user's.
bool acceptsNewFile(const QString &folder)
{
	QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".tandrel-write-XXXXXX")));
	probe.setAutoRemove(true);
	return probe.open();
}

// The folders mkpath() would make for `folder`, deepest first.
QStringList missingFolders(const QString &folder)
{
	QStringList missing;
	QString path = QDir::cleanPath(folder);
	while (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
		missing.append(path);
		const QString parent = QFileInfo(path).path();
		if (parent == path)
			break;
		path = parent;
	}
	return missing;
}

} // namespace

bool checkOutputFolderUsable(const QString &folder, QString *message)
{
	if (folder.isEmpty() || QDir::isRelativePath(folder))
		return fail(message, moduleText("Folder.NotAbsolute"));
	const QStringList made = QFileInfo(folder).isDir() ? QStringList() : missingFolders(folder);
	if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
		return fail(message, moduleText("Folder.CannotCreate"));
	if (!acceptsNewFile(folder)) {
		// A folder refused is not left behind: only those made here
		// go, and only while they are still empty.
		for (const QString &path : made)
			QDir().rmdir(path);
		return fail(message, moduleText("Folder.NotWritable"));
	}
	return true;
}

std::optional<uint64_t> freeBytesOf(const QString &folder)
{
	struct statvfs fs;
	if (statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
		return std::nullopt;
	return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

QString defaultOutputFolder()
{
	QString base = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
	if (base.isEmpty())
		base = QDir::homePath();
	return QDir(base).filePath(QStringLiteral("Tandrel"));
}

struct BackgroundFreeBytes::Readings {
	std::mutex lock;
	QString folder;
	std::optional<uint64_t> last;
	bool underWay = false;
};

BackgroundFreeBytes::BackgroundFreeBytes() : readings(std::make_shared<Readings>()) {}

std::optional<uint64_t> BackgroundFreeBytes::operator()(const QString &folder)
{
	std::lock_guard<std::mutex> hold(readings->lock);
	if (readings->folder != folder) {
		readings->folder = folder;
		readings->last.reset();
	}
	if (!readings->underWay) {
		readings->underWay = true;
		try {
			// Detached: it owns what it touches, and nothing waits for it.
			std::thread([shared = readings, folder]() {
				const std::optional<uint64_t> reading = freeBytesOf(folder);
				std::lock_guard<std::mutex> holdShared(shared->lock);
				if (shared->folder == folder)
					shared->last = reading;
				shared->underWay = false;
			}).detach();
		} catch (const std::exception &) {
			readings->underWay = false;
		}
	}
	return readings->last;
}
