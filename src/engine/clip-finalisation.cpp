// SPDX-License-Identifier: GPL-2.0-or-later
// What became of a stopped clip: moved into place without replacing
// anything, discarded when no video reached it, or left for the user to check.
// The file work (reading the file's end, the move, the manifest and its sync)
// runs on a thread of its own, as the timecode step does: on a slow or stuck
// disk it would otherwise hold up OBS's user-interface thread, where the
// controller's pass runs.
#include "clip-recording.hpp"

#include "clip-handles.hpp"
#include "stuck-outputs.hpp"
#include "error-text.hpp"
#include "text/module-text.hpp"
#include "files/hls-take-move.hpp"
#include "files/marker-lock.hpp"
#include "files/no-replace-move.hpp"
#include "files/output-folder.hpp"
#include "files/take-media.hpp"

#include <obs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <thread>

namespace {

constexpr uint64_t checkedTakeBytes = 64 * 1024;
// Less free space than this after a take that ends early: the disk filled.
constexpr uint64_t fullDiskBytes = 1024 * 1024;
// Less than this free at the save: the disk has no room left at all.
constexpr uint64_t noRoomBytes = 64 * 1024;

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

bool freeBytesBelow(const QString &folder, uint64_t bytes)
{
	const std::optional<uint64_t> freeBytes = freeBytesOf(folder);
	return freeBytes && *freeBytes < bytes;
}

// A standard MP4/MOV's index (its moov box) is written last, after every
// frame: a writer that meets a full disk there can end without an error and
// with every frame on disk, in a file no player opens. A take too small for
// the byte count's check (endsEarly) shows it only here. Only the types that
// write their index last are read: the walk of a fragmented file's every
// fragment would be work for nothing.
bool lacksItsIndex(const QString &file, FileType type)
{
	return fileTypeInfo(type).powerCut == TakeSurvival::LeftWithoutIndex &&
	       inspectTakeFile(file, type) == TakeMedia::NoIndex;
}

QByteArray nativePath(const QString &path)
{
	return QDir::toNativeSeparators(path).toUtf8();
}

} // namespace

// One run of the file step, on copies of what it needs from its clip: the
// clip may be gone before it ends (OBS's exit waits for it only so long).
// The thread writes everything before `done`; the clip reads it after.
struct FileStepJob {
	enum class Result { Saved, Discarded, NameTaken, Failed };

	QString workingFolder;
	QString workingFile;
	bool isHls = false;
	// Video reached the file: it is saved; otherwise it is removed.
	bool keep = true;
	// What the output handed its writer.
	uint64_t sentBytes = 0;
	// The manifest's content; the step records the outcome in it.
	TakeManifest take;
	QString target;
	// The lock marker that holds `target`, on the same disk, where closing
	// it may wait as long as the rest: let go of when the step ends.
	std::unique_ptr<MarkerLock> nameLock;
	// The clip's libobs objects, released first: its writer may still be
	// finishing the file.
	std::unique_ptr<FinishedHandles> handles;
	// The clip's frame figures at its stop, for the log line of the save.
	uint32_t skippedFrames = 0;
	uint32_t frames = 0;

	Result result = Result::Failed;
	// The module text that says what went wrong, and the system's words
	// for the texts that take them.
	const char *problem = nullptr;
	QString osError;
	std::atomic<bool> done{false};

	void run();

private:
	Result save();
	Result discard();
	bool endsEarly();
	Result fail(const char *key)
	{
		problem = key;
		return Result::Failed;
	}
	// Written after the move or the removal it reports: an OBS that ends
	// in between leaves a take without an outcome, which the next one
	// settles.
	void recordOutcome(TakeOutcome outcome)
	{
		take.outcome = outcome;
		if (QFileInfo(workingFolder).isDir())
			writeTakeManifest(workingFolder, take);
	}
};

void FileStepJob::run()
{
	if (handles)
		handles->release();
	result = keep ? save() : discard();
	if (result == Result::Saved || result == Result::Discarded)
		removeEmptyWorkingFolder(workingFolder, workingFile);
	nameLock.reset();
	done.store(true, std::memory_order_release);
}

// A writer that could not write (a full disk, a writer process that died)
// may still end with a stop that reports no error and a file that plays, up
// to where it stopped writing. Containers only add to the encoded data, so
// a whole file never holds much less than the output sent its writer. Small
// takes are left alone: there headers and buffering are within the noise.
bool FileStepJob::endsEarly()
{
	if (sentBytes < checkedTakeBytes)
		return false;
	const qint64 written = isHls ? folderBytes(workingFolder) : QFileInfo(workingFile).size();
	if (uint64_t(written) >= sentBytes / 10 * 9)
		return false;
	blog(LOG_WARNING, "[Tandrel] %s holds %lld of the %llu bytes its writer was sent",
	     nativePath(workingFile).constData(), static_cast<long long>(written),
	     static_cast<unsigned long long>(sentBytes));
	problem = freeBytesBelow(workingFolder, fullDiskBytes) ? textKey("Error.DiskFull")
							       : textKey("Error.FileIncomplete");
	return true;
}

FileStepJob::Result FileStepJob::save()
{
	if (!isNonEmptyFile(workingFile))
		return fail(textKey("Error.NoFile"));
	if (isHls && (!finishedPlaylist(workingFile) || !hasSegments(workingFolder)))
		return fail(textKey("Error.HlsUnfinished"));
	if (endsEarly())
		return Result::Failed;
	if (!isHls && lacksItsIndex(workingFile, take.fileType)) {
		blog(LOG_WARNING, "[Tandrel] %s has no index: its writer could not finish it",
		     nativePath(workingFile).constData());
		return fail(freeBytesBelow(workingFolder, fullDiskBytes) ? textKey("Error.DiskFull")
									 : textKey("Error.FileIncomplete"));
	}
	// A writer that met a full disk may end without an error, and the count
	// of bytes cannot tell for a small take, nor where the container adds
	// much to what it was sent (MPEG-TS, in the chaos soak): a take that
	// ends on a disk with no room left is not called saved, though it may
	// be whole.
	if (freeBytesBelow(workingFolder, noRoomBytes)) {
		blog(LOG_WARNING, "[Tandrel] %s ended on a disk with no room left",
		     nativePath(workingFile).constData());
		return fail(textKey("Error.DiskFullMaybe"));
	}

	// An HLS take is its folder, and its manifest stays in the working
	// folder until every segment is in place.
	const QString moved = isHls ? workingFolder : workingFile;
	const MoveResult move = isHls ? moveHlsTake(workingFolder, take, target, &osError)
				      : moveWithoutReplacing(moved, target, &osError);
	if (move == MoveResult::Moved) {
		// Logged the moment the take is under its name: an OBS that ends
		// before its next pass has still said where the take went.
		blog(LOG_INFO, "[Tandrel] Saved %s (%u of %u frames skipped)",
		     nativePath(isHls ? target + QStringLiteral("/index.m3u8") : target).constData(), skippedFrames,
		     frames);
		take.finalPath = target;
		recordOutcome(TakeOutcome::Saved);
		return Result::Saved;
	}
	// Someone took the name after it was reserved: the clip reserves the
	// next free one and asks again.
	if (move == MoveResult::TargetExists || somethingAt(target))
		return Result::NameTaken;
	blog(LOG_WARNING, "[Tandrel] Could not move %s to %s: %s", nativePath(moved).constData(),
	     nativePath(target).constData(), osError.toUtf8().constData());
	return fail(textKey("Error.MoveFailed"));
}

FileStepJob::Result FileStepJob::discard()
{
	const bool discarded = isHls ? QDir(workingFolder).removeRecursively()
				     : !QFileInfo::exists(workingFile) || QFile::remove(workingFile);
	if (!discarded)
		return fail(textKey("Error.DiscardFailed"));
	recordOutcome(TakeOutcome::Discarded);
	return Result::Discarded;
}

// Asked again once it ended, it answers the same step.
ClipRecording::FileStep ClipRecording::fileStep(QString *errorText)
{
	if (lastFileStep != FileStep::Pending)
		return lastFileStep;
	if (!fileJob && !startFileJob(errorText))
		return lastFileStep;
	if (!fileJob->done.load(std::memory_order_acquire))
		return FileStep::Pending;
	return takeFileJobResult(errorText);
}

// False when the step ended before it needed a thread; `lastFileStep` then
// says how.
bool ClipRecording::startFileJob(QString *errorText)
{
	// Counted before the canvas goes with the rest of the handles, which
	// the file step needs none of.
	const FrameCounts counts = frameCountsAtStop();
	auto finished = std::make_unique<FinishedHandles>(takeHandles(), workingFolder, workingFile);
	const bool keep = hasWrittenVideo();
	const FolderPlace place = followWorkingFolder();
	if (place == FolderPlace::Gone) {
		if (keep)
			failWith(errorText, moduleText("Error.FolderGone"));
		endFileStep(keep ? FileStep::Failed : FileStep::Discarded);
		return false;
	}
	workingFolderMoved = place == FolderPlace::Moved;
	auto job = std::make_shared<FileStepJob>();
	job->workingFolder = workingFolder;
	job->workingFile = workingFile;
	job->isHls = isHls;
	job->keep = keep;
	job->sentBytes = sentBytes;
	job->take = take;
	job->target = reservation.finalPath();
	job->nameLock = reservation.handOverLock();
	job->handles = std::move(finished);
	job->skippedFrames = counts.skipped;
	job->frames = counts.total;
	try {
		std::thread([job]() { job->run(); }).detach();
	} catch (const std::exception &) {
		// No thread to be had: the work is done here rather than not at all.
		job->run();
	}
	fileJob = std::move(job);
	return true;
}

ClipRecording::FileStep ClipRecording::takeFileJobResult(QString *errorText)
{
	const std::shared_ptr<FileStepJob> job = std::move(fileJob);
	take = job->take;
	switch (job->result) {
	case FileStepJob::Result::Saved:
		workingFolderCleared = true;
		return endFileStep(FileStep::Saved);
	case FileStepJob::Result::Discarded:
		workingFolderCleared = true;
		return endFileStep(FileStep::Discarded);
	case FileStepJob::Result::NameTaken:
		if (!reservation.reserveUniquePath()) {
			failWith(errorText, moduleText("Error.WouldOverwrite"));
			return endFileStep(FileStep::Failed);
		}
		return fileStep(errorText);
	case FileStepJob::Result::Failed:
		break;
	}
	// Whatever went wrong with a take whose folder moved came of the move:
	// an HLS writer, for one, writes each segment by its path, so its take
	// broke off there.
	if (workingFolderMoved && job->keep)
		failWith(errorText, moduleText("Error.FolderMoved"));
	else if (qstrcmp(job->problem, "Error.MoveFailed") == 0)
		failWith(errorText, moduleText(job->problem).arg(job->osError));
	else
		failWith(errorText, moduleText(job->problem));
	return endFileStep(FileStep::Failed);
}

ClipRecording::FileStep ClipRecording::endFileStep(FileStep step)
{
	lastFileStep = step;
	return step;
}

bool ClipRecording::discardRecording()
{
	detachOutput();
	if (followWorkingFolder() == FolderPlace::Gone)
		return true;
	FileStepJob job;
	job.workingFolder = workingFolder;
	job.workingFile = workingFile;
	job.isHls = isHls;
	job.keep = false;
	job.take = take;
	job.run();
	take = job.take;
	workingFolderCleared = job.result == FileStepJob::Result::Discarded;
	return workingFolderCleared;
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
	     nativePath(workingFolder).constData(), now.isEmpty() ? "gone" : nativePath(now).constData());
	if (now.isEmpty())
		return FolderPlace::Gone;
	workingFile = workingFileIn(now);
	workingFolder = now;
	return FolderPlace::Moved;
}

// Written on the user-interface thread for the outcomes the controller
// decides (a clip that needs attention): a single small manifest.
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
