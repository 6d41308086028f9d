// SPDX-License-Identifier: GPL-2.0-or-later
#include "take-recovery.hpp"

#include "text/module-text.hpp"
#include "naming-pattern.hpp"
#include "no-replace-move.hpp"
#include "path-reservation.hpp"
#include "take-manifest.hpp"
#include "take-media.hpp"

#include <util/base.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QThread>

namespace {

// QTemporaryDir's six random characters after the clip's prefix.
const QString workingFolderPattern = QStringLiteral(".tandrel-??????");
const QString lockMarkerPattern = QStringLiteral("*.tandrel.lock");
const QByteArray playlistEnd = QByteArrayLiteral("#EXT-X-ENDLIST");
// A clip writes its manifest the moment its folder exists, so an empty
// working folder this old belongs to no clip that is still starting.
constexpr qint64 abandonedFolderSeconds = 60;
constexpr qint64 maxPlaylistSize = 16 * 1024 * 1024;

bool somethingAt(const QString &path)
{
	const QFileInfo info(path);
	return info.exists() || info.isSymLink();
}

// The manifest names the final path; only one inside the folder that holds
// the working folder is trusted, so a stray manifest moves nothing elsewhere.
bool liesIn(const QString &path, const QString &canonicalFolder)
{
	const QFileInfo info(path);
	return info.isAbsolute() && QFileInfo(info.path()).canonicalFilePath() == canonicalFolder;
}

bool isNonEmptyFile(const QString &path)
{
	const QFileInfo info(path);
	return info.isFile() && !info.isSymLink() && info.size() > 0;
}

QStringList folderEntries(const QString &folder)
{
	return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Removes the manifest and the folder once nothing else is in it; anything
// else that is there stays, with the folder.
void removeWorkingFolderIfDone(const QString &working)
{
	const QString manifest = takeManifestPath(working);
	const QStringList rest = folderEntries(working);
	if (rest.isEmpty() || (rest.size() == 1 && working + QLatin1Char('/') + rest.first() == manifest)) {
		QFile::remove(manifest);
		QDir().rmdir(working);
	}
}

QString baseNameOf(const TakeManifest &take)
{
	if (!take.baseName.isEmpty())
		return take.baseName;
	const QString name = QFileInfo(take.finalPath).fileName();
	const QString extension = fileExtension(take.fileType);
	return name.endsWith(extension) ? name.chopped(extension.size()) : name;
}

// The segments the playlist lists that are there and hold something. Names
// with a folder in them are not the writer's and are not followed.
QStringList listedSegments(const QString &working, const QByteArray &playlist)
{
	QStringList segments;
	for (const QByteArray &rawLine : playlist.split('\n')) {
		const QString line = QString::fromUtf8(rawLine.trimmed());
		if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.contains(QLatin1Char('/')) ||
		    line.contains(QLatin1Char('\\')))
			continue;
		if (isNonEmptyFile(QDir(working).filePath(line)))
			segments.append(line);
	}
	return segments;
}

QByteArray readPlaylist(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly) || file.size() > maxPlaylistSize)
		return QByteArray();
	return file.readAll();
}

// A folder type's (HLS's) playlist and segments, as the table names them.
QString playlistName(const FileTypeInfo &type)
{
	return QString::fromUtf8(type.folderPlaylist);
}

QStringList segmentFiles(const QString &working, const FileTypeInfo &type)
{
	return QDir(working).entryList({QLatin1Char('*') + QString::fromUtf8(type.segmentExtension)},
				       QDir::Files | QDir::Hidden);
}

// An HLS take: the playlist lists whole segments only, so the segments it
// lists play; a writer that died before its last words leaves the playlist
// without its end mark, which `unfinished` reports.
TakeMedia inspectHls(const QString &working, const FileTypeInfo &type, const QByteArray &playlist, bool *unfinished)
{
	*unfinished = !playlist.contains(playlistEnd);
	if (!listedSegments(working, playlist).isEmpty())
		return TakeMedia::Playable;
	for (const QString &segment : segmentFiles(working, type)) {
		if (inspectTransportStream(QDir(working).filePath(segment)) != TakeMedia::NoMedia)
			return TakeMedia::NoIndex;
	}
	return TakeMedia::NoMedia;
}

// What the writer would have added last: players then read the playlist as
// a finished recording instead of a live one that might still grow.
bool finishPlaylist(const QString &working, const FileTypeInfo &type, const QByteArray &playlist)
{
	QFile file(QDir(working).filePath(playlistName(type)));
	if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
		return false;
	const QByteArray end = (playlist.endsWith('\n') ? QByteArray() : QByteArray("\n")) + playlistEnd + '\n';
	return file.write(end) == end.size();
}

// Removes a take that holds no video the way the finalisation discards one:
// only the writer's files, then the folder if that left it empty.
void discardTake(const QString &working, const TakeManifest &take)
{
	QDir folder(working);
	const FileTypeInfo &type = fileTypeInfo(take.fileType);
	if (type.isFolder()) {
		for (const QString &name : segmentFiles(working, type))
			folder.remove(name);
		for (const QString &name :
		     folder.entryList({playlistName(type) + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
			folder.remove(name);
	} else {
		folder.remove(QFileInfo(take.finalPath).fileName());
	}
	removeWorkingFolderIfDone(working);
}

// Moves `source` to the reserved path or, when something is there now, to
// the next free name; empty when it could not be moved without risking an
// overwrite.
QString moveToFinalName(const QString &source, const TakeManifest &take)
{
	MoveResult result = moveWithoutReplacing(source, take.finalPath);
	if (result == MoveResult::Moved)
		return take.finalPath;
	if (result != MoveResult::TargetExists && !somethingAt(take.finalPath))
		return QString();
	PathReservation next;
	next.setName(QFileInfo(take.finalPath).path(), baseNameOf(take), fileExtension(take.fileType));
	while (next.reserveUniquePath()) {
		result = moveWithoutReplacing(source, next.finalPath());
		if (result == MoveResult::Moved)
			return next.finalPath();
		if (result != MoveResult::TargetExists && !somethingAt(next.finalPath()))
			return QString();
	}
	return QString();
}

// Reported once: the take keeps its working folder and its manifest says the
// user was told.
void reportUnrecovered(TakeManifest &take, const QString &working, const QString &reviewPath,
		       TakeRecoveryReport &report)
{
	take.outcome = TakeOutcome::NeedsAttention;
	writeTakeManifest(working, take);
	report.unrecovered.push_back({take.targetName, reviewPath});
}

void recoverOpenTake(TakeManifest &take, const QString &working, TakeRecoveryReport &report)
{
	const FileTypeInfo &type = fileTypeInfo(take.fileType);
	const bool hls = type.isFolder();
	const QString workingFile =
		QDir(working).filePath(hls ? playlistName(type) : QFileInfo(take.finalPath).fileName());
	const QByteArray playlist = hls ? readPlaylist(workingFile) : QByteArray();
	bool unfinished = false;
	const TakeMedia media =
		hls ? inspectHls(working, type, playlist, &unfinished) : inspectTakeFile(workingFile, take.fileType);
	if (media == TakeMedia::NoMedia) {
		blog(LOG_INFO, "[Tandrel] Removed an unfinished take of %s that holds no video",
		     take.targetName.toUtf8().constData());
		discardTake(working, take);
		return;
	}
	const QString reviewPath = hls ? working : workingFile;
	if (media == TakeMedia::NoIndex || (unfinished && !finishPlaylist(working, type, playlist))) {
		reportUnrecovered(take, working, reviewPath, report);
		return;
	}

	// An HLS take is its folder: the manifest leaves it first, and comes
	// back when the folder stays.
	if (hls)
		QFile::remove(takeManifestPath(working));
	const QString moved = moveToFinalName(hls ? working : workingFile, take);
	if (moved.isEmpty()) {
		reportUnrecovered(take, working, reviewPath, report);
		return;
	}
	if (!hls)
		removeWorkingFolderIfDone(working);
	report.recovered.push_back({take.targetName, hls ? QDir(moved).filePath(playlistName(type)) : moved});
}

void recoverWorkingFolder(const QString &working, const QString &canonicalFolder, TakeRecoveryReport &report)
{
	TakeManifest take;
	if (!readTakeManifest(working, &take)) {
		// Only an empty one goes: one with content but no manifest was
		// left by an older version, and what to do with it is the user's.
		if (QFileInfo(working).lastModified().secsTo(QDateTime::currentDateTime()) > abandonedFolderSeconds)
			QDir().rmdir(working);
		return;
	}
	if (!liesIn(take.finalPath, canonicalFolder))
		return;
	// Held by the take's own process while it records or finishes; taken
	// over only when that process is gone. Held here until the take is
	// settled, so that no other OBS reserves the name meanwhile; released
	// (and so removed) at the end.
	QLockFile marker(lockMarkerPath(take.finalPath));
	marker.setStaleLockTime(0);
	if (!marker.tryLock(0))
		return;
	switch (take.outcome) {
	case TakeOutcome::Open:
		recoverOpenTake(take, working, report);
		break;
	case TakeOutcome::Saved:
	case TakeOutcome::Discarded:
		// Its OBS ended between the finalisation and its clean-up.
		removeWorkingFolderIfDone(working);
		break;
	case TakeOutcome::NeedsAttention:
		break;
	}
}

// A marker whose process is gone reserves nothing any more.
void removeStaleMarkers(const QDir &folder)
{
	for (const QString &name : folder.entryList({lockMarkerPattern}, QDir::Files | QDir::Hidden)) {
		QLockFile marker(folder.filePath(name));
		marker.setStaleLockTime(0);
		marker.tryLock(0);
	}
}

} // namespace

TakeRecoveryReport recoverTakes(const QStringList &outputFolders)
{
	TakeRecoveryReport report;
	QSet<QString> seen;
	for (const QString &folder : outputFolders) {
		const QString canonical = QFileInfo(folder).canonicalFilePath();
		if (canonical.isEmpty() || !QFileInfo(canonical).isDir() || seen.contains(canonical))
			continue;
		seen.insert(canonical);
		const QDir dir(canonical);
		for (const QString &name :
		     dir.entryList({workingFolderPattern}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks))
			recoverWorkingFolder(dir.filePath(name), canonical, report);
		removeStaleMarkers(dir);
	}
	return report;
}

QString takeRecoveryStatusLine(const TakeRecoveryReport &report)
{
	if (report.isEmpty())
		return QString();
	const size_t recovered = report.recovered.size();
	QString text =
		recovered == 1 ? moduleText("Status.RecoveredOne") : moduleText("Status.Recovered").arg(recovered);
	if (!report.unrecovered.empty())
		text += QLatin1Char(' ') + moduleText("Status.NotRecovered").arg(report.unrecovered.size());
	return text;
}

void logTakeRecovery(const TakeRecoveryReport &report)
{
	for (const RecoveredTake &take : report.recovered)
		blog(LOG_INFO, "[Tandrel] Recovered %s", QDir::toNativeSeparators(take.path).toUtf8().constData());
	for (const RecoveredTake &take : report.unrecovered)
		blog(LOG_WARNING, "[Tandrel] %s: Could not be recovered. Check the working file at %s",
		     take.targetName.toUtf8().constData(), QDir::toNativeSeparators(take.path).toUtf8().constData());
}

TakeRecoveryTask::TakeRecoveryTask(const QStringList &outputFolders, Done done, QObject *parent)
    : QObject(parent), reportBack(std::move(done))
{
	worker.reset(QThread::create([this, outputFolders]() {
		const TakeRecoveryReport report = recoverTakes(outputFolders);
		// Queued to this object's thread; dropped if the object goes first.
		QMetaObject::invokeMethod(
			this,
			[this, report]() {
				reportBack(report);
				deleteLater();
			},
			Qt::QueuedConnection);
	}));
	worker->start();
}

TakeRecoveryTask::~TakeRecoveryTask()
{
	worker->wait();
}
