// SPDX-License-Identifier: GPL-2.0-or-later
// What became of a stopped clip: moved into place without replacing
// anything, discarded when no video reached it, or left for the user to check.
#include "clip-recording.hpp"

#include "clip-handles.hpp"
#include "error-text.hpp"
#include "text/module-text.hpp"
#include "files/hls-take-move.hpp"
#include "files/no-replace-move.hpp"
#include "files/output-folder.hpp"
#include "files/take-media.hpp"

#include <obs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr uint64_t checkedTakeBytes = 64 * 1024;
// Less free space than this after a take that ends early: the disk filled.
constexpr uint64_t fullDiskBytes = 1024 * 1024;

bool isNonEmptyFile(const QString &path)
{
	const QFileInfo info(path);
	return info.isFile() && info.size() > 0;
}

bool hasSegments(const QString &folder)
{
	return !QDir(folder).entryList({QStringLiteral("*.ts")}, QDir::Files).isEmpty();
}

bool holdsAnyFile(const QString &folder)
{
	return !QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

bool finishedPlaylist(const QString &playlist)
{
	QFile file(playlist);
	return file.open(QIODevice::ReadOnly) && file.readAll().contains("#EXT-X-ENDLIST");
}

bool somethingAt(const QString &path)
{
	const QFileInfo info(path);
	return info.exists() || info.isSymLink();
}

qint64 folderBytes(const QString &folder)
{
	qint64 total = 0;
	for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
		total += entry.size();
	return total;
}

bool diskIsFull(const QString &folder)
{
	const std::optional<uint64_t> freeBytes = freeBytesOf(folder);
	return freeBytes && *freeBytes < fullDiskBytes;
}

// Less than this free at the save: the disk has no room left at all.
constexpr uint64_t noRoomBytes = 64 * 1024;

bool diskHasNoRoom(const QString &folder)
{
	const std::optional<uint64_t> freeBytes = freeBytesOf(folder);
	return freeBytes && *freeBytes < noRoomBytes;
}

// A standard MP4/MOV's index (its moov box) is written last, after every
// frame: a writer that meets a full disk there can end without an error and
// with every frame on disk, in a file no player opens. A take too small for
// the byte count's check (fileEndsEarly) shows it only here. Only the types
// that write their index last are read: the walk of a fragmented file's
// every fragment would be file work on the user-interface thread for
// nothing.
bool lacksItsIndex(const QString &file, FileType type)
{
	return fileTypeInfo(type).powerCut == TakeSurvival::LeftWithoutIndex &&
	       inspectTakeFile(file, type) == TakeMedia::NoIndex;
}

} // namespace

// A writer that could not write (a full disk, a writer process that died)
// may still end with a stop that reports no error and a file that plays, up
// to where it stopped writing. Containers only add to the encoded data, so
// a whole file never holds much less than the output sent its writer. Small
// takes are left alone: there headers and buffering are within the noise.
bool ClipRecording::fileEndsEarly(QString *errorText) const
{
	if (sentBytes < checkedTakeBytes)
		return false;
	const qint64 written = isHls ? folderBytes(workingFolder) : QFileInfo(workingFile).size();
	if (uint64_t(written) >= sentBytes / 10 * 9)
		return false;
	blog(LOG_WARNING, "[Tandrel] %s holds %lld of the %llu bytes its writer was sent",
	     QDir::toNativeSeparators(workingFile).toUtf8().constData(), static_cast<long long>(written),
	     static_cast<unsigned long long>(sentBytes));
	failWith(errorText,
		 diskIsFull(workingFolder) ? moduleText("Error.DiskFull") : moduleText("Error.FileIncomplete"));
	return true;
}

bool ClipRecording::moveIntoPlace(QString *errorText)
{
	detachOutput();
	const FolderPlace place = followWorkingFolder();
	if (place == FolderPlace::Gone)
		return failWith(errorText, moduleText("Error.FolderGone"));
	if (saveWorkingFile(errorText))
		return true;
	// Whatever else went wrong came of the move: an HLS writer, for one,
	// writes each segment by its path, so its take broke off there.
	if (place == FolderPlace::Moved)
		failWith(errorText, moduleText("Error.FolderMoved"));
	return false;
}

bool ClipRecording::saveWorkingFile(QString *errorText)
{
	if (!isNonEmptyFile(workingFile))
		return failWith(errorText, moduleText("Error.NoFile"));
	if (isHls && (!finishedPlaylist(workingFile) || !hasSegments(workingFolder)))
		return failWith(errorText, moduleText("Error.HlsUnfinished"));
	if (fileEndsEarly(errorText))
		return false;
	if (!isHls && lacksItsIndex(workingFile, take.fileType)) {
		blog(LOG_WARNING, "[Tandrel] %s has no index: its writer could not finish it",
		     QDir::toNativeSeparators(workingFile).toUtf8().constData());
		return failWith(errorText, diskIsFull(workingFolder) ? moduleText("Error.DiskFull")
								     : moduleText("Error.FileIncomplete"));
	}
	// A writer that met a full disk may end without an error, and the count
	// of bytes cannot tell for a small take, nor where the container adds
	// much to what it was sent (MPEG-TS, in the chaos soak): a take that
	// ends on a disk with no room left is not called saved, though it may
	// be whole.
	if (diskHasNoRoom(workingFolder)) {
		blog(LOG_WARNING, "[Tandrel] %s ended on a disk with no room left",
		     QDir::toNativeSeparators(workingFile).toUtf8().constData());
		return failWith(errorText, moduleText("Error.DiskFullMaybe"));
	}

	const QString moved = isHls ? workingFolder : workingFile;
	for (;;) {
		const QString target = reservation.finalPath();
		QString osError;
		// An HLS take is its folder, and its manifest stays in the
		// working folder until every segment is in place.
		const MoveResult result = isHls ? moveHlsTake(workingFolder, take, target, &osError)
						: moveWithoutReplacing(moved, target, &osError);
		if (result == MoveResult::Moved) {
			take.finalPath = target;
			recordOutcome(TakeOutcome::Saved);
			return true;
		}
		// Someone took the name after it was reserved: take the next free one.
		const bool taken = result == MoveResult::TargetExists || somethingAt(target);
		if (!taken) {
			blog(LOG_WARNING, "[Tandrel] Could not move %s to %s: %s",
			     QDir::toNativeSeparators(moved).toUtf8().constData(),
			     QDir::toNativeSeparators(target).toUtf8().constData(), osError.toUtf8().constData());
			return failWith(errorText, moduleText("Error.MoveFailed").arg(osError));
		}
		if (!reservation.reserveUniquePath())
			return failWith(errorText, moduleText("Error.WouldOverwrite"));
	}
}

// The writer follows its open file wherever the folder goes, and so does
// the finalisation: an output folder renamed or moved during the take is
// looked for where its working folder is now.
ClipRecording::FolderPlace ClipRecording::followWorkingFolder()
{
	const QString now = workingFolderHandle.currentPath(workingFolder);
	if (now == workingFolder)
		return FolderPlace::Unchanged;
	blog(LOG_WARNING, "[Tandrel] The working folder %s was moved or removed during the recording; it is %s",
	     QDir::toNativeSeparators(workingFolder).toUtf8().constData(),
	     now.isEmpty() ? "gone" : QDir::toNativeSeparators(now).toUtf8().constData());
	if (now.isEmpty())
		return FolderPlace::Gone;
	workingFile = workingFileIn(now);
	workingFolder = now;
	return FolderPlace::Moved;
}

bool ClipRecording::discardRecording()
{
	detachOutput();
	if (followWorkingFolder() == FolderPlace::Gone)
		return true;
	const bool discarded = isHls ? QDir(workingFolder).removeRecursively()
				     : !QFileInfo::exists(workingFile) || QFile::remove(workingFile);
	if (discarded)
		recordOutcome(TakeOutcome::Discarded);
	return discarded;
}

// Written after the move or the removal it reports: an OBS that ends in
// between leaves a take without an outcome, which the next one settles.
void ClipRecording::recordOutcome(TakeOutcome outcome)
{
	take.outcome = outcome;
	if (!workingFolder.isEmpty() && QFileInfo(workingFolder).isDir())
		writeTakeManifest(workingFolder, take);
}

QString ClipRecording::stopErrorText() const
{
	const int32_t code = stopCode.load();
	if (code == 0)
		return QString();
	// Read while the output is still attached: the finalisation asks first.
	obs_output_t *output = handles->output;
	const QString lastError = output ? QString::fromUtf8(obs_output_get_last_error(output)) : QString();
	return lastError.isEmpty() ? moduleText("Error.ObsStopCode").arg(code) : lastError;
}

QString ClipRecording::savedPath() const
{
	const QString finalPath = reservation.finalPath();
	return isHls ? finalPath + QStringLiteral("/index.m3u8") : finalPath;
}

QString ClipRecording::workingFileIn(const QString &folder) const
{
	return folder + QLatin1Char('/') + QFileInfo(workingFile).fileName();
}

// Where the user finds what the writer left: the working folder may have
// moved since the clip started.
QString ClipRecording::reviewPath() const
{
	const QString folder = workingFolderHandle.currentPath(workingFolder);
	if (folder.isEmpty())
		return QString();
	const QString file = workingFileIn(folder);
	if (isNonEmptyFile(file))
		return file;
	if (isHls && holdsAnyFile(folder))
		return folder;
	return QString();
}

QString ClipRecording::recordingNotes() const
{
	QStringList all = notes;
	const uint64_t gapMs = audioGapMilliseconds();
	if (gapMs > 9)
		all.append(moduleText("Note.AudioGaps").arg(gapMs));
	return all.join(QLatin1Char('\n'));
}
