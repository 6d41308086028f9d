// SPDX-License-Identifier: GPL-2.0-or-later
// The take's timeline: while a run goes, where each clip lies on the run's
// clock and where OBS's program switched; once its files are finished, the
// timeline written beside them on a thread of its own.
#include "recording-controller.hpp"

#include "engine/clip-recording.hpp"
#include "files/take-plan.hpp"
#include "files/take-timeline-task.hpp"
#include "text/module-text.hpp"

#include <obs.h>

#include <QDir>

#include <algorithm>

namespace {

// The file a clip's card points at while its writer has not stopped.
QString runningFileOf(const ClipRecording &clip)
{
	return clip.isHls ? clip.workingFolder : clip.workingFile;
}

TakeTarget &trackOf(TakeTimeline &take, const RecordingTarget &target)
{
	auto track = std::find_if(take.targets.begin(), take.targets.end(),
				  [&target](const TakeTarget &known) { return known.id == target.uuid; });
	if (track != take.targets.end())
		return *track;
	TakeTarget added;
	added.id = target.uuid;
	added.name = target.name;
	added.isScene = target.isScene;
	take.targets.push_back(std::move(added));
	return take.targets.back();
}

// The clip that was left needing attention while its writer still ran,
// found again now that it stopped after all.
TakeClip *lateClipIn(TakeTimeline &take, const QString &runningFile)
{
	for (TakeTarget &track : take.targets) {
		for (TakeClip &clip : track.clips) {
			if (clip.needsAttention && clip.workingPath == runningFile)
				return &clip;
		}
	}
	return nullptr;
}

bool hasSavedClip(const TakeTimeline &take)
{
	return std::any_of(take.targets.cbegin(), take.targets.cend(), [](const TakeTarget &track) {
		return std::any_of(track.clips.cbegin(), track.clips.cend(),
				   [](const TakeClip &clip) { return !clip.needsAttention; });
	});
}

} // namespace

void RecordingController::beginTake()
{
	runStartedNs = host().now();
	runStoppedNs = 0;
	runTake = TakeTimeline();
	runTake.name = takeName(uint32_t(runCounter), runStartTime);
	runTake.startedAt = runStartTime;
	runTake.frameRate = host().canvasFrameRate();
	runTake.programChanges = {{0, runSceneName, 0}};
	runMarkers.clear();
	host().followProgramTransitions();
}

// The live cut: OBS announces the new program scene once the transition into
// it has ended; the cut sits where that transition began. One begun before
// the run started leads into the scene the run starts on.
void RecordingController::recordProgramChange()
{
	if (!runState.isRecording())
		return;
	const int64_t switchedAt = std::max<int64_t>(host().programSwitchedAt() - runStartedNs, 0);
	runTake.programChanges.push_back({switchedAt, host().currentSceneName(), host().transitionDurationNs()});
}

// Where a finished clip lies on the take's clock. A clip that needs
// attention is placed by the file its card points at; one saved after all
// within the late watch takes the place it had.
void RecordingController::recordTakeClip(const RecordingTarget &target, const ClipRecording &clip, const QString &path,
					 bool saved)
{
	const int64_t firstFrame = clip.frameSpan.firstFrameAt.load();
	const int64_t lastFrame = clip.frameSpan.lastFrameAt.load();
	if (saved) {
		for (TakeTimeline *take : {pendingTake ? &*pendingTake : nullptr, &runTake}) {
			TakeClip *late = take ? lateClipIn(*take, runningFileOf(clip)) : nullptr;
			if (late) {
				// Its writer went on after the finishing gave up: the
				// file ends later than it did then.
				late->needsAttention = false;
				late->savedPath = path;
				late->carriesTimecode = clip.fileHasTimecode;
				late->lastFrameNs = late->firstFrameNs + (lastFrame - firstFrame);
				return;
			}
		}
	}
	if (target.fromEarlierRun || firstFrame == 0 || path.isEmpty())
		return;
	TakeClip placed;
	placed.firstFrameNs = firstFrame - runStartedNs;
	placed.lastFrameNs = lastFrame - runStartedNs;
	placed.needsAttention = !saved;
	placed.carriesTimecode = clip.fileHasTimecode;
	// As the card and the log line count them: up to the stop.
	const ClipRecording::FrameCounts counts = clip.frameCountsAtStop();
	placed.frames = counts.total;
	placed.skippedFrames = counts.skipped;
	(saved ? placed.savedPath : placed.workingPath) = path;
	TakeTarget &track = trackOf(runTake, target);
	track.recordedAudio = track.recordedAudio || clip.recordsAudio();
	track.clips.push_back(std::move(placed));
}

// The start timecode a clip's file is given: the time of day of its first
// frame, on the frame the take's timeline places it at. -1 for a clip the
// take now going does not place: one of an earlier run, or one saved after
// all while its take waits for it, which is then written without waiting
// for an edit of the file.
int64_t RecordingController::timecodeOf(const RecordingTarget &target, const ClipRecording &clip, FrameRate *rate) const
{
	const int64_t firstFrame = clip.frameSpan.firstFrameAt.load();
	if (target.fromEarlierRun || runTake.name.isEmpty() || firstFrame == 0 || !isUsableFrameRate(runTake.frameRate))
		return -1;
	*rate = runTake.frameRate;
	return startOfDayFrame(runTake) + frameAt(firstFrame - runStartedNs, runTake.frameRate);
}

// OBS's own recording belongs to the take when any of it overlaps the run.
void RecordingController::recordObsRecording()
{
	const ObsRecordingSpan obs = host().obsRecordingSpan();
	const int64_t stoppedAt = runStoppedNs > 0 ? runStoppedNs : host().now();
	if (obs.path.isEmpty() || obs.lastFrameAt < runStartedNs || obs.firstFrameAt > stoppedAt)
		return;
	// Its end is the end of its last frame.
	runTake.obsRecording = ObsRecording{obs.path, obs.firstFrameAt - runStartedNs,
					    obs.lastFrameAt + frameDurationNs(runTake.frameRate) - runStartedNs};
}

// The run's files are finished: its take waits to be written beside them,
// in the run's own folder, as the settings were at its end.
void RecordingController::endTake()
{
	if (runTake.name.isEmpty())
		return;
	runTake.endNs = runStoppedNs > runStartedNs ? runStoppedNs - runStartedNs : 0;
	recordObsRecording();
	// A take still waiting is written as it stands: the new one replaces it.
	writePendingTake();
	pendingTake = std::move(runTake);
	pendingTakeFolder = runOutputFolder;
	pendingTakeWanted = currentSettings.timeline;
	runTake = TakeTimeline();
}

// A take without a saved clip (a failed take) leaves no timeline. The files
// are written on a thread of their own; `written` follows the report here.
TakeTimelineTask *RecordingController::writePendingTake(std::function<void(const TimelineWriteResult &)> written)
{
	if (!pendingTake)
		return nullptr;
	TakeTimeline take = std::move(*pendingTake);
	pendingTake.reset();
	if (!pendingTakeWanted || !hasSavedClip(take))
		return nullptr;
	return new TakeTimelineTask(
		std::move(take), pendingTakeFolder,
		[this, written = std::move(written)](const TimelineWriteResult &outcome) {
			reportTimeline(outcome);
			if (written)
				written(outcome);
		},
		this);
}

// A timeline that could not be written is named in the log, and on the
// status line while that still sums up the run it belongs to.
void RecordingController::reportTimeline(const TimelineWriteResult &outcome)
{
	if (outcome.written && outcome.files.timelinePath.isEmpty()) {
		blog(LOG_INFO, "[Tandrel] Timeline of the take saved as %s",
		     QDir::toNativeSeparators(outcome.files.edlPath).toUtf8().constData());
		return;
	}
	if (outcome.written) {
		blog(LOG_INFO, "[Tandrel] Timeline of the take saved as %s and %s",
		     QDir::toNativeSeparators(outcome.files.timelinePath).toUtf8().constData(),
		     QDir::toNativeSeparators(outcome.files.edlPath).toUtf8().constData());
		return;
	}
	const QString error = outcome.errorText.isEmpty() ? moduleText("Timeline.WriteFailed") : outcome.errorText;
	blog(LOG_WARNING, "[Tandrel] Could not save the take's timeline: %s", error.toUtf8().constData());
	if (!runState.isIdle() || !resultIsRunSummary)
		return;
	runTimelineError = error;
	showResult(runSummaryLine(), true);
	publishDashboard();
}

bool RecordingController::watchingLateClips() const
{
	// A late clip that stopped is finished as the target's clip again, its
	// timecode and file steps taking passes: still waited for until saved.
	const auto late = [](const RecordingTarget &target) {
		return target.life.lateClip() != nullptr || target.life.finishesLateClip();
	};
	return std::any_of(offDashboardTargets.cbegin(), offDashboardTargets.cend(), late) ||
	       std::any_of(targetRecords.cbegin(), targetRecords.cend(),
			   [&late](const auto &entry) { return late(entry.second); });
}
