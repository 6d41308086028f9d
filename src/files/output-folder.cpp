// SPDX-License-Identifier: GPL-2.0-or-later
#include "output-folder.hpp"

#include "module-text.hpp"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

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

} // namespace

bool checkOutputFolderUsable(const QString &folder, QString *message)
{
	if (folder.isEmpty() || QDir::isRelativePath(folder))
		return fail(message, moduleText("Folder.NotAbsolute"));
	if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
		return fail(message, moduleText("Folder.CannotCreate"));
	if (!acceptsNewFile(folder))
		return fail(message, moduleText("Folder.NotWritable"));
	return true;
}
