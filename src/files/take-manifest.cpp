// SPDX-License-Identifier: GPL-2.0-or-later
#include "take-manifest.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int manifestVersion = 1;
// A manifest is a few hundred bytes; anything far larger is not one.
constexpr qint64 maxManifestSize = 64 * 1024;

const struct {
	TakeOutcome outcome;
	const char *name;
} outcomeNames[] = {
	{TakeOutcome::Saved, "saved"},
	{TakeOutcome::NeedsAttention, "needs_attention"},
	{TakeOutcome::Discarded, "discarded"},
};

QString outcomeName(TakeOutcome outcome)
{
	for (const auto &entry : outcomeNames) {
		if (entry.outcome == outcome)
			return QString::fromLatin1(entry.name);
	}
	return QString();
}

// An outcome this version does not know still means the clip ended.
TakeOutcome outcomeFromName(const QString &name)
{
	if (name.isEmpty())
		return TakeOutcome::Open;
	for (const auto &entry : outcomeNames) {
		if (name == QLatin1StringView(entry.name))
			return entry.outcome;
	}
	return TakeOutcome::NeedsAttention;
}

// What a later rewrite may add: an outcome, and the folder an HLS take is
// moved to (its final path, numbered at most " (10000)").
qsizetype roomForRewrites(const TakeManifest &manifest)
{
	return manifest.finalPath.toUtf8().size() + 96;
}

// Over the old text in the file's own blocks, padded with spaces to its
// length: needs no free space on most file systems. Not atomic, so only
// where the atomic replacement failed.
bool rewriteInPlace(const QString &path, QByteArray text)
{
	const int descriptor = open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
	if (descriptor < 0)
		return false;
	struct stat info = {};
	bool written = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && text.size() <= info.st_size;
	if (written) {
		text.chop(1);
		text.append(QByteArray(qsizetype(info.st_size) - text.size() - 1, ' ')).append('\n');
		written = pwrite(descriptor, text.constData(), size_t(text.size()), 0) == text.size() &&
			  fdatasync(descriptor) == 0;
	}
	close(descriptor);
	return written;
}

const struct {
	TakeLeftAt when;
	const char *name;
} leftAtNames[] = {
	{TakeLeftAt::Exit, "exit"},
	{TakeLeftAt::ProfileSwitch, "profile_switch"},
};

QString leftAtName(TakeLeftAt when)
{
	for (const auto &entry : leftAtNames) {
		if (entry.when == when)
			return QString::fromLatin1(entry.name);
	}
	return QString();
}

// A reason this version does not know tells nothing it could say.
TakeLeftAt leftAtFromName(const QString &name)
{
	for (const auto &entry : leftAtNames) {
		if (name == QLatin1StringView(entry.name))
			return entry.when;
	}
	return TakeLeftAt::Nowhere;
}

QByteArray manifestText(const TakeManifest &manifest)
{
	QJsonObject object;
	object.insert(QStringLiteral("version"), manifestVersion);
	object.insert(QStringLiteral("final_path"), manifest.finalPath);
	object.insert(QStringLiteral("base_name"), manifest.baseName);
	object.insert(QStringLiteral("target_name"), manifest.targetName);
	object.insert(QStringLiteral("target_uuid"), manifest.targetUuid);
	object.insert(QStringLiteral("file_type"), int(manifest.fileType));
	object.insert(QStringLiteral("run"), qint64(manifest.runNumber));
	object.insert(QStringLiteral("started_at"), manifest.startedAt.toUTC().toString(Qt::ISODateWithMs));
	if (manifest.outcome != TakeOutcome::Open)
		object.insert(QStringLiteral("outcome"), outcomeName(manifest.outcome));
	if (!manifest.movingTo.isEmpty())
		object.insert(QStringLiteral("moving_to"), manifest.movingTo);
	if (manifest.leftAt != TakeLeftAt::Nowhere)
		object.insert(QStringLiteral("left_unfinished_at"), leftAtName(manifest.leftAt));
	return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// A temporary file renamed over the manifest: a reader, or the next start
// after a power cut, finds the old one or the new one.
bool replaceManifest(const QString &path, const TakeManifest &manifest, const QByteArray &text)
{
	// JSON allows the spaces after the object that keep the room.
	const QByteArray padded = text + QByteArray(roomForRewrites(manifest), ' ') + '\n';
	QSaveFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(padded) == padded.size() && file.commit();
}

} // namespace

QString takeManifestPath(const QString &workingFolder)
{
	return workingFolder + QStringLiteral("/.tandrel-take.json");
}

bool writeTakeManifest(const QString &workingFolder, const TakeManifest &manifest)
{
	const QString path = takeManifestPath(workingFolder);
	const QByteArray text = manifestText(manifest);
	return replaceManifest(path, manifest, text) || rewriteInPlace(path, text + '\n');
}

bool markTakeLeftAt(const QString &workingFolder, TakeLeftAt when)
{
	TakeManifest take;
	if (!readTakeManifest(workingFolder, &take) || take.outcome != TakeOutcome::Open)
		return false;
	take.leftAt = when;
	return replaceManifest(takeManifestPath(workingFolder), take, manifestText(take));
}

bool readTakeManifest(const QString &workingFolder, TakeManifest *manifest)
{
	const int descriptor =
		open(QFile::encodeName(takeManifestPath(workingFolder)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (descriptor < 0)
		return false;
	QFile file;
	if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
		close(descriptor);
		return false;
	}
	if (file.size() > maxManifestSize)
		return false;
	return parseTakeManifest(file.readAll(), manifest);
}

bool parseTakeManifest(const QByteArray &text, TakeManifest *manifest)
{
	if (text.size() > maxManifestSize)
		return false;
	const QJsonObject object = QJsonDocument::fromJson(text).object();
	const std::optional<FileType> type =
		fileTypeFromStoredNumber(object.value(QStringLiteral("file_type")).toInt(-1));
	const QString finalPath = object.value(QStringLiteral("final_path")).toString();
	// A take was recorded as a file of its own type, never as "match OBS".
	if (finalPath.isEmpty() || !type || !fileTypeInfo(*type).namesAFile())
		return false;

	manifest->finalPath = finalPath;
	manifest->baseName = object.value(QStringLiteral("base_name")).toString();
	manifest->targetName = object.value(QStringLiteral("target_name")).toString();
	manifest->targetUuid = object.value(QStringLiteral("target_uuid")).toString();
	manifest->fileType = *type;
	manifest->runNumber = uint32_t(qBound<qint64>(0, object.value(QStringLiteral("run")).toInteger(), UINT32_MAX));
	manifest->startedAt =
		QDateTime::fromString(object.value(QStringLiteral("started_at")).toString(), Qt::ISODateWithMs);
	manifest->outcome = outcomeFromName(object.value(QStringLiteral("outcome")).toString());
	manifest->movingTo = object.value(QStringLiteral("moving_to")).toString();
	manifest->leftAt = leftAtFromName(object.value(QStringLiteral("left_unfinished_at")).toString());
	return true;
}

void removeEmptyWorkingFolder(const QString &workingFolder, const QString &workingFile)
{
	if (workingFolder.isEmpty())
		return;
	const QFileInfo file(workingFile);
	if (!file.exists() || file.size() == 0)
		QFile::remove(workingFile);
	const QString manifest = takeManifestPath(workingFolder);
	const QStringList rest =
		QDir(workingFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
	if (rest.size() == 1 && QFileInfo(manifest).fileName() == rest.first())
		QFile::remove(manifest);
	QDir().rmdir(workingFolder);
}
