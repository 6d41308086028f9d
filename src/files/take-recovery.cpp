// SPDX-License-Identifier: GPL-2.0-or-later
#include "take-recovery.hpp"

#include "text/module-text.hpp"
#include "hls-take-move.hpp"
#include "marker-lock.hpp"
#include "naming-pattern.hpp"
#include "no-replace-move.hpp"
#include "path-reservation.hpp"
#include "start-timecode.hpp"
#include "take-manifest.hpp"
#include "take-media.hpp"

#include <util/base.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QTemporaryDir's six random characters after the clip's prefix.
const QString workingFolderPattern = QStringLiteral(".tandrel-??????");
const QString lockMarkerPattern = QStringLiteral("*.tandrel.lock");
const QString timelinePartPattern = QStringLiteral(".tandrel-timeline-*.part");
const QByteArray playlistEnd = QByteArrayLiteral("#EXT-X-ENDLIST");
// A clip writes its manifest the moment its folder exists, so an empty
// working folder this old belongs to no clip that is still starting.
constexpr qint64 abandonedFolderSeconds = 60;
// A timeline's partial file is written in one go and moved into place (or
// removed) at once; one this old was left by a writer that ended first.
constexpr qint64 abandonedPartSeconds = 600;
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

bool isOlderThan(const QString &path, qint64 seconds)
{
	return QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) > seconds;
}

// Every name in the folder; nothing when it could not be read to its end
// (QDir would answer an empty list, as if the folder were empty).
std::optional<QStringList> readFolder(const QString &folder, QString *error = nullptr)
{
	DIR *dir = opendir(QFile::encodeName(folder).constData());
	if (!dir) {
		if (error)
			*error = qt_error_string(errno);
		return std::nullopt;
	}
	QStringList names;
	int failure = 0;
	for (;;) {
		errno = 0;
		const dirent *entry = readdir(dir);
		if (!entry) {
			failure = errno;
			break;
		}
		const QString name = QFile::decodeName(entry->d_name);
		if (name != QLatin1String(".") && name != QLatin1String(".."))
			names.append(name);
	}
	closedir(dir);
	if (failure == 0)
		return names;
	if (error)
		*error = qt_error_string(failure);
	return std::nullopt;
}

// Removes the manifest and the folder once nothing else is in it; anything
// else that is there stays, with the folder.
void removeWorkingFolderIfDone(const QString &working)
{
	const QString manifest = takeManifestPath(working);
	const std::optional<QStringList> rest = readFolder(working);
	if (!rest)
		return;
	if (rest->isEmpty() || (rest->size() == 1 && working + QLatin1Char('/') + rest->first() == manifest)) {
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

// A name a start could have given this take: its base name as the naming
// gives it (no folder part, no "..", nothing it would have replaced), the
// extension of its type, and at most a number in between.
bool isTakeName(const TakeManifest &take, const QString &name)
{
	const QString base = baseNameOf(take);
	const QString extension = fileExtension(take.fileType);
	if (!isSafeBaseName(base) || !name.startsWith(base) || !name.endsWith(extension))
		return false;
	const QString number = name.mid(base.size(), name.size() - base.size() - extension.size());
	if (number.isEmpty())
		return true;
	static const QRegularExpression numbered(QStringLiteral(R"(^ \([1-9][0-9]{0,4}\)$)"));
	return numbered.match(number).hasMatch();
}

// The segments the playlist lists that are there and hold something. Names
// with a folder in them are not the writer's and are not followed.
QStringList listedSegments(const QString &working, const QByteArray &playlist)
{
	QStringList segments;
	for (const QByteArray &rawLine : playlist.split('\n')) {
		const QString line = QString::fromUtf8(rawLine.trimmed());
		if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.contains(QLatin1Char('/')) ||
		    line.contains(QLatin1Char('\\')) || line.contains(QChar(0)))
			continue;
		if (isNonEmptyFile(QDir(working).filePath(line)))
			segments.append(line);
	}
	return segments;
}

// A playlist that is not there is no error: the writer may have died first.
// A symbolic link in its place is not followed.
bool readPlaylist(const QString &path, QByteArray *text, QString *error)
{
	const int descriptor = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (descriptor < 0) {
		if (errno == ENOENT)
			return true;
		*error = qt_error_string(errno);
		return false;
	}
	QFile file;
	if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
		close(descriptor);
		*error = file.errorString();
		return false;
	}
	if (file.size() > maxPlaylistSize)
		return true;
	*text = file.readAll();
	if (file.error() == QFileDevice::NoError)
		return true;
	*error = file.errorString();
	return false;
}

// A folder type's (HLS's) playlist and segments, as the table names them.
QString playlistName(const FileTypeInfo &type)
{
	return QString::fromUtf8(type.folderPlaylist);
}

QStringList segmentFiles(const QStringList &names, const FileTypeInfo &type)
{
	QStringList segments;
	for (const QString &name : names) {
		if (name.endsWith(QString::fromUtf8(type.segmentExtension)))
			segments.append(name);
	}
	return segments;
}

// An HLS take: the playlist lists whole segments only, so the segments it
// lists play; a writer that died before its last words leaves the playlist
// without its end mark, which `unfinished` reports.
TakeMedia inspectHls(const QString &working, const FileTypeInfo &type, bool *unfinished, QByteArray *playlist,
		     QString *error)
{
	const std::optional<QStringList> names = readFolder(working, error);
	if (!names || !readPlaylist(QDir(working).filePath(playlistName(type)), playlist, error))
		return TakeMedia::Unreadable;
	*unfinished = !playlist->contains(playlistEnd);
	if (!listedSegments(working, *playlist).isEmpty())
		return TakeMedia::Playable;
	TakeMedia found = TakeMedia::NoMedia;
	for (const QString &segment : segmentFiles(*names, type)) {
		switch (inspectTransportStream(QDir(working).filePath(segment), error)) {
		case TakeMedia::Unreadable:
			return TakeMedia::Unreadable;
		case TakeMedia::NoMedia:
			break;
		case TakeMedia::Playable:
		case TakeMedia::NoIndex:
			found = TakeMedia::NoIndex;
			break;
		}
	}
	return found;
}

// What the writer would have added last: players then read the playlist as
// a finished recording instead of a live one that might still grow.
bool finishPlaylist(const QString &working, const FileTypeInfo &type, const QByteArray &playlist)
{
	const QByteArray path = QFile::encodeName(QDir(working).filePath(playlistName(type)));
	const int descriptor = open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
	if (descriptor < 0)
		return false;
	const QByteArray end = (playlist.endsWith('\n') ? QByteArray() : QByteArray("\n")) + playlistEnd + '\n';
	const bool written = write(descriptor, end.constData(), size_t(end.size())) == end.size();
	close(descriptor);
	return written;
}

// Removes a take that holds no video the way the finalisation discards one:
// only the writer's files, then the folder if that left it empty.
void discardTake(const QString &working, const TakeManifest &take)
{
	QDir folder(working);
	const FileTypeInfo &type = fileTypeInfo(take.fileType);
	if (type.isFolder()) {
		const std::optional<QStringList> names = readFolder(working);
		if (!names)
			return;
		for (const QString &name : *names) {
			if (name.startsWith(playlistName(type)) || segmentFiles({name}, type).size() == 1)
				folder.remove(name);
		}
	} else {
		folder.remove(QFileInfo(take.finalPath).fileName());
	}
	removeWorkingFolderIfDone(working);
}

MoveResult moveTake(const QString &source, TakeManifest &take, const QString &target, bool hls)
{
	return hls ? moveHlsTake(source, take, target) : moveWithoutReplacing(source, target);
}

// Moves `source` (an HLS take's working folder) to the reserved path or,
// when something is there now, to the next free name; empty when it could
// not be moved without risking an overwrite.
QString moveToFinalName(const QString &source, TakeManifest &take, bool hls)
{
	MoveResult result = moveTake(source, take, take.finalPath, hls);
	if (result == MoveResult::Moved)
		return take.finalPath;
	if (result != MoveResult::TargetExists && !somethingAt(take.finalPath))
		return QString();
	PathReservation next;
	next.setName(QFileInfo(take.finalPath).path(), baseNameOf(take), fileExtension(take.fileType));
	while (next.reserveUniquePath()) {
		result = moveTake(source, take, next.finalPath(), hls);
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
	report.unrecovered.push_back({take.targetName, reviewPath, QString(), take.runNumber, take.leftAt});
}

// Nothing is known about a take that could not be read, so it is left as
// it is, manifest included, and reported again at the next search.
void reportUnreadable(const TakeManifest &take, const QString &reviewPath, const QString &error,
		      TakeRecoveryReport &report)
{
	report.unrecovered.push_back({take.targetName, reviewPath, error.isEmpty() ? QStringLiteral("?") : error,
				      take.runNumber, take.leftAt});
}

void recoverOpenTake(TakeManifest &take, const QString &working, TakeRecoveryReport &report)
{
	const FileTypeInfo &type = fileTypeInfo(take.fileType);
	const bool hls = type.isFolder();
	if (hls && !take.movingTo.isEmpty()) {
		// Its OBS ended during the move: the rest follows what was moved.
		QString error;
		if (finishHlsMove(working, take, &error)) {
			report.recovered.push_back({take.targetName, QDir(take.movingTo).filePath(playlistName(type)),
						    QString(), take.runNumber, take.leftAt});
			return;
		}
		if (somethingAt(take.movingTo)) {
			reportUnreadable(take, working, error, report);
			return;
		}
		take.movingTo.clear();
	}
	const QString workingFile =
		QDir(working).filePath(hls ? playlistName(type) : QFileInfo(take.finalPath).fileName());
	// Its OBS ended between the move into place and the manifest saying so:
	// the take is under its name already (a file written since the take
	// began), and nothing is left to move, nor to call empty and remove.
	if (!hls && !somethingAt(workingFile) && QFileInfo(take.finalPath).isFile() &&
	    QFileInfo(take.finalPath).lastModified() >= take.startedAt) {
		removeWorkingFolderIfDone(working);
		report.recovered.push_back({take.targetName, take.finalPath, QString()});
		return;
	}
	QByteArray playlist;
	QString error;
	bool unfinished = false;
	const TakeMedia media = hls ? inspectHls(working, type, &unfinished, &playlist, &error)
				    : inspectTakeFile(workingFile, take.fileType, &error);
	const QString reviewPath = hls ? working : workingFile;
	switch (media) {
	case TakeMedia::NoMedia:
		blog(LOG_INFO, "[Tandrel] Removed an unfinished take of %s that holds no video",
		     take.targetName.toUtf8().constData());
		discardTake(working, take);
		return;
	case TakeMedia::Unreadable:
		reportUnreadable(take, reviewPath, error, report);
		return;
	case TakeMedia::NoIndex:
		reportUnrecovered(take, working, reviewPath, report);
		return;
	case TakeMedia::Playable:
		break;
	}
	if (unfinished && !finishPlaylist(working, type, playlist)) {
		reportUnrecovered(take, working, reviewPath, report);
		return;
	}

	const QString moved = moveToFinalName(hls ? working : workingFile, take, hls);
	if (moved.isEmpty()) {
		reportUnrecovered(take, working, reviewPath, report);
		return;
	}
	if (!hls)
		removeWorkingFolderIfDone(working);
	report.recovered.push_back({take.targetName, hls ? QDir(moved).filePath(playlistName(type)) : moved, QString(),
				    take.runNumber, take.leftAt});
}

// A timecode step cut short with its OBS leaves its copy of a fragmented
// file beside the working file, which is still the file as recorded: the
// copy only takes room, and would keep the working folder from going. Only
// a file of that name, never through a link.
void removeTimecodeCopy(const QString &working, const TakeManifest &take)
{
	if (fileTypeInfo(take.fileType).isFolder())
		return;
	const QByteArray copy =
		QFile::encodeName(timecodeCopyPath(QDir(working).filePath(QFileInfo(take.finalPath).fileName())));
	struct stat info = {};
	if (lstat(copy.constData(), &info) != 0 || !S_ISREG(info.st_mode))
		return;
	if (unlink(copy.constData()) == 0)
		blog(LOG_INFO, "[Tandrel] Removed %s, the copy of a timecode step that was cut short",
		     copy.constData());
}

void leaveAlone(const QString &working, const char *reason, TakeRecoveryReport &report)
{
	report.leftAlone.push_back({working, QString::fromUtf8(reason)});
}

// What a manifest names must stay in the folder searched and be a name a
// start could have given: a planted working folder moves nothing elsewhere
// and nothing over a name of the user's choosing.
const char *untrustedNames(const TakeManifest &take, const QString &canonicalFolder)
{
	if (!liesIn(take.finalPath, canonicalFolder))
		return "its manifest names a file in another folder";
	if (!isTakeName(take, QFileInfo(take.finalPath).fileName()))
		return "its manifest names a file a recording would not be named";
	if (!take.movingTo.isEmpty() &&
	    (!liesIn(take.movingTo, canonicalFolder) || !isTakeName(take, QFileInfo(take.movingTo).fileName())))
		return "its manifest moves it to a folder a recording would not be named";
	return nullptr;
}

void recoverWorkingFolder(const QString &working, const QString &canonicalFolder, TakeRecoveryReport &report)
{
	struct stat info = {};
	if (lstat(QFile::encodeName(working).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
		return;
	// Another user's takes are theirs to recover, with their own OBS.
	if (info.st_uid != geteuid()) {
		leaveAlone(working, "it belongs to another user", report);
		return;
	}
	TakeManifest take;
	if (!readTakeManifest(working, &take)) {
		// Only an empty one goes: one with content but no manifest was
		// left by an older version, and what to do with it is the user's.
		if (!isOlderThan(working, abandonedFolderSeconds))
			return;
		if (!QDir().rmdir(working))
			leaveAlone(working, "it has no manifest that can be read", report);
		return;
	}
	if (const char *reason = untrustedNames(take, canonicalFolder)) {
		leaveAlone(working, reason, report);
		return;
	}
	// Held by the take's own process while it records or finishes; taken
	// over only when that process is gone. Held here until the take is
	// settled, so that no other OBS reserves the name meanwhile; released
	// (and so removed) at the end.
	MarkerLock marker(lockMarkerPath(take.finalPath));
	switch (marker.tryLock()) {
	case MarkerLock::Result::Locked:
		break;
	case MarkerLock::Result::Held:
		leaveAlone(working, "a running OBS holds its lock marker", report);
		return;
	case MarkerLock::Result::Unknown:
		leaveAlone(working,
			   "its folder's file system gives no working locks, so whether its OBS still runs cannot be "
			   "told",
			   report);
		return;
	case MarkerLock::Result::OtherMachine:
		leaveAlone(working, "its lock marker was written on another machine, whose OBS may still run", report);
		return;
	case MarkerLock::Result::Failed:
		leaveAlone(working, "its lock marker could not be opened", report);
		return;
	}
	switch (take.outcome) {
	case TakeOutcome::Open:
		removeTimecodeCopy(working, take);
		recoverOpenTake(take, working, report);
		break;
	case TakeOutcome::Saved:
	case TakeOutcome::Discarded:
		// Its OBS ended between the finalisation and its clean-up.
		removeTimecodeCopy(working, take);
		removeWorkingFolderIfDone(working);
		break;
	case TakeOutcome::NeedsAttention:
		leaveAlone(working, "the user was told to check it", report);
		break;
	}
}

// A marker whose process is gone reserves nothing any more.
void removeStaleMarkers(const QDir &folder)
{
	for (const QString &name : folder.entryList({lockMarkerPattern}, QDir::Files | QDir::Hidden)) {
		MarkerLock marker(folder.filePath(name));
		marker.tryLock();
	}
}

// A timeline write cut short leaves its partial files; only this user's
// files that nobody wrote to for a while go, never through a link.
void removeAbandonedTimelineParts(const QDir &folder)
{
	for (const QString &name : folder.entryList({timelinePartPattern}, QDir::Files | QDir::Hidden | QDir::System)) {
		const QByteArray path = QFile::encodeName(folder.filePath(name));
		struct stat info = {};
		if (lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
			continue;
		if (time(nullptr) - info.st_mtime > abandonedPartSeconds && unlink(path.constData()) == 0)
			blog(LOG_INFO, "[Tandrel] Removed the partial timeline file %s left by an earlier write",
			     path.constData());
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
		removeAbandonedTimelineParts(dir);
	}
	return report;
}

namespace {

// Takes an exit or a profile switch left, counted by run and by when.
struct LeftGroup {
	uint32_t runNumber;
	TakeLeftAt leftAt;
	size_t count;
};

std::vector<LeftGroup> leftGroups(const std::vector<RecoveredTake> &recovered)
{
	std::vector<LeftGroup> groups;
	for (const RecoveredTake &take : recovered) {
		if (take.leftAt == TakeLeftAt::Nowhere)
			continue;
		auto group = std::find_if(groups.begin(), groups.end(), [&take](const LeftGroup &known) {
			return known.runNumber == take.runNumber && known.leftAt == take.leftAt;
		});
		if (group == groups.end())
			groups.push_back({take.runNumber, take.leftAt, 1});
		else
			group->count++;
	}
	std::sort(groups.begin(), groups.end(), [](const LeftGroup &a, const LeftGroup &b) {
		return a.runNumber != b.runNumber ? a.runNumber < b.runNumber : a.leftAt < b.leftAt;
	});
	return groups;
}

QString leftGroupText(const LeftGroup &group)
{
	const bool one = group.count == 1;
	const QString text = group.leftAt == TakeLeftAt::Exit
				     ? (one ? moduleText("Status.RecoveredAtExitOne")
					    : moduleText("Status.RecoveredAtExit").arg(group.count))
				     : (one ? moduleText("Status.RecoveredAtSwitchOne")
					    : moduleText("Status.RecoveredAtSwitch").arg(group.count));
	return text.arg(group.runNumber);
}

const char *leftAtLogText(TakeLeftAt when)
{
	switch (when) {
	case TakeLeftAt::Exit:
		return "left unfinished when OBS closed";
	case TakeLeftAt::ProfileSwitch:
		return "left unfinished at a profile switch";
	case TakeLeftAt::Nowhere:
		break;
	}
	return "";
}

} // namespace

QString takeRecoveryStatusLine(const TakeRecoveryReport &report)
{
	if (report.isEmpty())
		return QString();
	QStringList parts;
	const std::vector<LeftGroup> groups = leftGroups(report.recovered);
	size_t left = 0;
	for (const LeftGroup &group : groups) {
		parts.append(leftGroupText(group));
		left += group.count;
	}
	// A crash's count leads; with nothing recovered it still says what the
	// takes that could not be saved were left by, unless none was a crash's.
	const size_t crashed = report.recovered.size() - left;
	const bool crashLeftSome =
		std::any_of(report.unrecovered.cbegin(), report.unrecovered.cend(),
			    [](const RecoveredTake &take) { return take.leftAt == TakeLeftAt::Nowhere; });
	if (crashed > 0 || (groups.empty() && crashLeftSome))
		parts.prepend(crashed == 1 ? moduleText("Status.RecoveredOne")
					   : moduleText("Status.Recovered").arg(crashed));
	size_t unread = 0;
	QString firstReason;
	for (const RecoveredTake &take : report.unrecovered) {
		if (take.readError.isEmpty())
			continue;
		if (unread++ == 0)
			firstReason = take.readError;
	}
	if (report.unrecovered.size() > unread)
		parts.append(moduleText("Status.NotRecovered").arg(report.unrecovered.size() - unread));
	if (unread > 0)
		parts.append(moduleText("Status.NotRead").arg(unread).arg(firstReason));
	return parts.join(QLatin1Char(' '));
}

void logTakeRecovery(const TakeRecoveryReport &report)
{
	for (const RecoveredTake &take : report.recovered) {
		const QByteArray path = QDir::toNativeSeparators(take.path).toUtf8();
		if (take.leftAt == TakeLeftAt::Nowhere)
			blog(LOG_INFO, "[Tandrel] Recovered %s", path.constData());
		else
			blog(LOG_INFO, "[Tandrel] Recovered %s of take %u, %s", path.constData(),
			     unsigned(take.runNumber), leftAtLogText(take.leftAt));
	}
	for (const RecoveredTake &take : report.unrecovered) {
		if (take.readError.isEmpty())
			blog(LOG_WARNING, "[Tandrel] %s: Could not be recovered. Check the working file at %s",
			     take.targetName.toUtf8().constData(),
			     QDir::toNativeSeparators(take.path).toUtf8().constData());
		else
			blog(LOG_WARNING, "[Tandrel] %s: Could not be read (%s); nothing was changed. It is at %s",
			     take.targetName.toUtf8().constData(), take.readError.toUtf8().constData(),
			     QDir::toNativeSeparators(take.path).toUtf8().constData());
	}
	for (const LeftTake &left : report.leftAlone)
		blog(LOG_INFO, "[Tandrel] Left the take in %s as it is: %s",
		     QDir::toNativeSeparators(left.workingFolder).toUtf8().constData(),
		     left.reason.toUtf8().constData());
}

TakeRecoveryTask::TakeRecoveryTask(const QStringList &outputFolders, Done done, QObject *parent)
    : QObject(parent), reportBack(std::move(done)), shared(std::make_shared<Shared>())
{
	shared->owner = this;
	worker = std::make_unique<BoundedWorker>([shared = shared, outputFolders]() {
		const TakeRecoveryReport report = recoverTakes(outputFolders);
		std::lock_guard<std::mutex> hold(shared->lock);
		// Posted while the owner cannot go: its destructor clears it under
		// this lock, and a posted call dies with its object.
		if (TakeRecoveryTask *owner = shared->owner)
			QMetaObject::invokeMethod(
				owner,
				[owner, report]() {
					owner->reportBack(report);
					owner->deleteLater();
				},
				Qt::QueuedConnection);
	});
}

TakeRecoveryTask::~TakeRecoveryTask()
{
	{
		std::lock_guard<std::mutex> hold(shared->lock);
		shared->owner = nullptr;
	}
	worker.reset();
}
