// SPDX-License-Identifier: GPL-2.0-or-later
// The start timecode step of a stopped clip: the edit of its finished file
// runs on a thread of its own, so that OBS's user-interface thread never
// waits for the disk; the controller polls it on its pass, the card reading
// "Finishing" meanwhile.
#include "clip-recording.hpp"

#include "files/file-types.hpp"
#include "files/start-timecode.hpp"
#include "text/module-text.hpp"

#include <obs.h>

#include <QDir>

#include <atomic>
#include <exception>
#include <thread>

struct TimecodeJob {
	std::atomic<bool> done{false};
	// Written by the job's thread before `done`, read after it.
	bool added = false;
	QString error;
};

bool ClipRecording::timecodeStepPending(int64_t frameOfDay, FrameRate rate)
{
	if (timecodeDone)
		return false;
	if (!timecodeJob) {
		const FileTypeInfo &type = fileTypeInfo(take.fileType);
		if (!type.startTimecode || isHls || frameOfDay < 0 || !hasWrittenVideo() ||
		    !stopErrorText().isEmpty()) {
			timecodeDone = true;
			return false;
		}
		auto job = std::make_shared<TimecodeJob>();
		const TimecodeFlavour flavour = QString::fromUtf8(type.extension) == QLatin1String(".mov")
							? TimecodeFlavour::QuickTime
							: TimecodeFlavour::Mp4;
		const bool matroska = type.container == FileContainer::Matroska;
		try {
			std::thread([job, path = workingFile, matroska, flavour, frameOfDay, rate]() {
				job->added = matroska ? addMatroskaTimecode(path, frameOfDay, rate, &job->error)
						      : addStartTimecode(path, flavour, frameOfDay, rate, &job->error);
				job->done.store(true, std::memory_order_release);
			}).detach();
		} catch (const std::exception &) {
			job->error = moduleText("Timecode.NotAdded").arg(moduleText("Timecode.NoThread"));
			job->done.store(true, std::memory_order_release);
		}
		timecodeJob = std::move(job);
		return true;
	}
	if (!timecodeJob->done.load(std::memory_order_acquire))
		return true;
	timecodeDone = true;
	fileHasTimecode = timecodeJob->added;
	if (!fileHasTimecode) {
		notes.append(timecodeJob->error);
		blog(LOG_WARNING, "[Tandrel] %s: %s", QDir::toNativeSeparators(workingFile).toUtf8().constData(),
		     timecodeJob->error.toUtf8().constData());
	}
	timecodeJob.reset();
	return false;
}
