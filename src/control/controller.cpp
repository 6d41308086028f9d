// SPDX-License-Identifier: GPL-2.0-or-later
// The controller's periodic pass and the operations around it: it turns the
// selection into running clips, restarts them on a new resolution, notices
// removed sources, and ends runs.
#include "recording-controller.hpp"

#include "engine/audio-feeds.hpp"
#include "engine/clip-recording.hpp"
#include "engine/stuck-outputs.hpp"
#include "text/module-text.hpp"
#include "files/bounded-worker.hpp"
#include "files/output-folder.hpp"
#include "files/take-manifest.hpp"

#include <obs.h>

#include <QDir>
#include <QThread>

#include <optional>

namespace {

constexpr int64_t waitRetryNs = 1'000'000'000;
constexpr int64_t settleNs = 350'000'000;
constexpr unsigned long shutdownStepMs = 20;
// How long OBS's exit or a profile switch waits, after the clips' own wait,
// for the outputs whose writers stopped answering to be let go of.
constexpr int stuckWriterWaitMs = 1500;
// How much longer than that the notes on the takes left may hold OBS.
constexpr int leftMarkWaitMs = 300;

} // namespace

RecordingController::RecordingController(RecordingHost *host)
    : obsHost(host ? nullptr : std::make_unique<ObsRecordingHost>()), activeHost(host ? host : obsHost.get())
{
	currentSettings = defaultSettings();
}

RecordingController::~RecordingController() = default;

void RecordingController::publishDashboard()
{
	Q_EMIT dashboardChanged(snapshot());
}

void RecordingController::showResult(const QString &text, bool isRunSummary)
{
	result = text;
	resultIsRunSummary = isRunSummary;
}

void RecordingController::setLoaded(bool isLoaded)
{
	loaded = isLoaded;
}

// Checked once per run: only the first clip of a run touches the disk.
bool RecordingController::checkOutputFolder()
{
	if (outputFolderVerified)
		return true;
	QString message;
	if (checkOutputFolderUsable(runOutputFolder, &message)) {
		outputFolderVerified = true;
		// Only a folder a run could use is searched for its takes later.
		rememberRunFolder();
		return true;
	}
	showResult(message);
	blog(LOG_WARNING, "[Tandrel] %s", message.toUtf8().constData());
	publishDashboard();
	return false;
}

void RecordingController::stopTarget(RecordingTarget &target, int64_t now)
{
	target.heldSource.release();
	if (target.life.isRecording()) {
		target.life.requestStop(now);
		target.life.clip()->requestStop();
	}
}

void RecordingController::pass()
{
	if (passClips())
		publishDashboard();
}

// The pass up to the dashboard refresh it ends with, on its own so that the
// controller's cost can be measured apart from the widgets'. False when no
// refresh is due: not loaded, a following run started (it ran a pass of its
// own), or a failed folder check stopped the run (it refreshed already).
bool RecordingController::passClips()
{
	if (!loaded) {
		// OBS loads the next scene collection only once every source of
		// the last one is let go, and the clips finishing off the
		// dashboard hold theirs until they are finalised.
		if (!offDashboardTargets.empty())
			finishStoppedRecordings(true);
		return false;
	}
	if (viewIsShown || runState.isRecording())
		refreshAvailableItems();
	const bool pending = finishStoppedRecordings(true);
	if (runState.isFinishing() && !pending && endFinishing())
		return false;
	if (runState.isRecording()) {
		const int64_t now = host().now();
		watchRunningClips(now);
		watchFreeSpace(now);
		if (!startDueTargets(now))
			return false;
	}
	return true;
}

// True when a following run was started, which ran a pass of its own.
bool RecordingController::endFinishing()
{
	const bool startDeferred = runState.finish();
	if (result.isEmpty())
		showResult(finishedRunSummary(), true);
	announceRunFinished();
	if (!startDeferred || !host().recordingActive())
		return false;
	startRecordings(StartMode::FollowObs);
	return true;
}

void RecordingController::watchFreeSpace(int64_t now)
{
	if (!freeSpaceWatch.readingDue(now))
		return;
	uint64_t sent = runSentBytes;
	for (const auto &[uuid, target] : targetRecords) {
		if (const ClipRecording *clip = target.life.clip())
			sent += clip->bytesSentSoFar();
	}
	if (!freeSpaceWatch.update(now, sent) || !freeSpaceWatch.takeLowWarning())
		return;
	blog(LOG_WARNING, "[Tandrel] The output folder %s is almost full: %s",
	     QDir::toNativeSeparators(runOutputFolder).toUtf8().constData(),
	     freeSpaceText(freeSpaceWatch).toUtf8().constData());
}

void RecordingController::watchRunningClips(int64_t now)
{
	for (auto &[uuid, target] : targetRecords) {
		ClipRecording *clip = target.life.clip();
		const bool heldGone = host().isRemoved(target.heldSource);
		if (heldGone || (clip && clip->sourceRemoved())) {
			// Deselected without a save: the next save writes the smaller selection.
			selection.remove(uuid);
			stopTarget(target, now);
		} else if (target.life.isRecording() && clip->sourceSizeChanged()) {
			target.heldSource.release();
			target.life.requestStop(now, true);
			clip->requestStop();
		} else if (target.life.isRecording()) {
			clip->refreshClipSceneAudio();
		}
	}
}

// False when the run was stopped by a failed folder check.
bool RecordingController::startDueTargets(int64_t now)
{
	for (const DashboardItem &item : offeredItems) {
		if (!selection.contains(item.uuid))
			continue;
		RecordingTarget &target = targetRecords[item.uuid];
		copyItem(item, target);
		const ClipLife &life = target.life;
		if (life.isRecording() || life.isStopping() || life.needsAttention() || runState.isPaused() ||
		    now < life.nextTryAt())
			continue;
		if (!checkOutputFolder()) {
			stopRecordings();
			return false;
		}
		startTarget(item, target, now);
	}
	return true;
}

void RecordingController::copyItem(const DashboardItem &item, RecordingTarget &target)
{
	target.uuid = item.uuid;
	target.name = item.name;
	target.typeLabel = item.typeLabel;
	target.isScene = item.isScene;
}

void RecordingController::startTarget(const DashboardItem &item, RecordingTarget &target, int64_t now)
{
	const FrameSize size = host().sourceSize(item.uuid);
	const bool sourceExists = size != FrameSize();
	if (sourceExists && (size.width < 1 || size.height < 1)) {
		// Held marked showing, so that the host activates it.
		host().keepShowing(item.uuid, target.heldSource);
		target.detail = moduleText("Target.WaitingForVideo");
		target.life.waitForVideo(now + waitRetryNs);
		return;
	}
	if (target.life.restartPending() && sourceExists && size != target.life.settleSize()) {
		target.life.sampleSize(size, now + settleNs);
		return;
	}
	target.clipCount++;
	ClipRequest request;
	request.outputFolder = runOutputFolder;
	request.pattern = overrides.value(item.uuid, activeRunPattern);
	request.context = runContext(item, target.clipCount);
	request.audio = chosenAudioMode();
	request.fileType = currentSettings.fileType;
	const TargetOptions options = cardOptions.value(item.uuid);
	request.encoder = options.encoder ? usableEncoder(*options.encoder) : chosenEncoder();
	request.videoBitrate = options.videoBitrate;
	request.audioTracks = options.audioTracks;
	QString refusal;
	std::unique_ptr<ClipRecording> clip = sourceExists ? host().startClip(item.uuid, request, &refusal) : nullptr;
	if (clip) {
		// A log posted for support then shows where every take was written.
		blog(LOG_INFO, "[Tandrel] Recording %s to %s", item.name.toUtf8().constData(),
		     QDir::toNativeSeparators(clip->workingFile).toUtf8().constData());
		target.filePath = clip->savedPath();
		target.patternUsed = request.pattern;
		target.detail.clear();
		target.life.begin(std::move(clip), now);
	} else {
		target.detail = refusal.isEmpty() ? moduleText("Target.Unavailable") : refusal;
		target.failureReason = target.detail;
		target.life.failToStart();
		blog(LOG_WARNING, "[Tandrel] %s: %s", item.name.toUtf8().constData(),
		     target.detail.toUtf8().constData());
	}
	target.heldSource.release();
}

NamingContext RecordingController::runContext(const DashboardItem &item, int32_t clipNumber) const
{
	NamingContext context;
	context.sourceName = item.name;
	context.sceneName = item.isScene ? item.name : runSceneName;
	context.collectionName = runCollectionName;
	context.startedAt = runStartTime;
	context.sessionNumber = uint32_t(runCounter);
	context.clipNumber = uint32_t(clipNumber);
	context.isScene = item.isScene;
	return context;
}

// What the settings' encoder list shows: a stored encoder this machine does
// not offer records with the list's first entry, "Match OBS recording", and
// stays stored for a machine that has it.
EncoderChoice RecordingController::chosenEncoder() const
{
	return usableEncoder(currentSettings.encoder);
}

EncoderChoice RecordingController::usableEncoder(const EncoderChoice &choice) const
{
	if (choice.followsObs())
		return choice;
	for (const VideoEncoderOffer &offer : host().videoEncoders()) {
		if (offer.id == choice.encoderId())
			return choice;
	}
	return EncoderChoice::MatchObsRecording;
}

PluginSettings RecordingController::defaultSettings() const
{
	PluginSettings defaults;
	defaults.folder = defaultOutputFolder();
	defaults.pattern = defaultNamingPattern();
	return defaults;
}

QString RecordingController::effectiveDefaultPattern() const
{
	const QString pattern = currentSettings.pattern.trimmed();
	return pattern.isEmpty() ? defaultNamingPattern() : pattern;
}

FileType RecordingController::chosenFileType() const
{
	return currentSettings.fileType == FileType::MatchObs ? host().recordingFileType() : currentSettings.fileType;
}

QString RecordingController::statusLine(const QString &notes) const
{
	if (runState.isFinishing())
		return moduleText("Status.Finishing");
	if (!runState.isRecording())
		return (result + notes).trimmed();
	const QString lead = runState.isPaused() ? moduleText("Status.PausedWithObs")
			     : savedInRun != 0   ? moduleText("Status.SavedCount").arg(savedInRun)
						 : QString();
	return (lead + notes).trimmed();
}

// On a collection switch OBS keeps running: the clips finish off the
// dashboard and the status line reports them once the new collection has
// loaded. OBS's exit and a profile switch (it resets the video our canvases
// feed on) wait for them instead, up to the finishing limit; what is still
// not saved then is left with its manifest for the take recovery.
void RecordingController::shutdownRecordings(ShutdownReason reason)
{
	runState.setStartWhenFinished(false);
	const bool wasRunning = !runState.isIdle();
	stopRecordings();
	if (reason == ShutdownReason::CollectionSwitch) {
		moveClipsToBackground(false);
		releaseBackgroundSources();
		// The clips finishing off the dashboard keep the run finishing;
		// a switch between runs ends none.
		if (wasRunning && offDashboardTargets.empty()) {
			runState.finish();
			announceRunFinished();
		}
		return;
	}
	const int64_t deadline = host().now() + finishTimeoutNs;
	while (finishStoppedRecordings(false) && host().now() < deadline)
		QThread::msleep(shutdownStepMs);
	QStringList leftFolders;
	for (const auto &[uuid, target] : targetRecords)
		listLeftForRecovery(target, leftFolders);
	for (const RecordingTarget &target : offDashboardTargets)
		listLeftForRecovery(target, leftFolders);
	runState.finish();
	// So that the next start tells these takes from a crash's. Written
	// while the stuck outputs are let go of, and waited for a moment more
	// at most: the disk they are on may be the one that stopped answering.
	const TakeLeftAt leftAt = reason == ShutdownReason::Exit ? TakeLeftAt::Exit : TakeLeftAt::ProfileSwitch;
	std::optional<BoundedWorker> marking;
	if (!leftFolders.isEmpty())
		marking.emplace(
			[leftFolders, leftAt]() {
				for (const QString &folder : leftFolders)
					markTakeLeftAt(folder, leftAt);
			},
			leftMarkWaitMs);
	// The clips not finished let go of their outputs on threads of their
	// own; OBS's shutdown, or its video reset, must then find none running.
	targetRecords.clear();
	offDashboardTargets.clear();
	endStuckOutputs(stuckWriterWaitMs);
	marking.reset();
	// OBS is going: the take's timeline is written as it stands.
	if (wasRunning)
		announceRunFinished(deadline);
	else
		writePendingTake();
}

// A clip not finished when OBS closes or switches profile keeps its working
// folder and manifest, and the next start recovers it; the run's report
// names it with the working file.
void RecordingController::listLeftForRecovery(const RecordingTarget &target, QStringList &workingFolders)
{
	const ClipRecording *clip = target.life.clip();
	if (!clip)
		return;
	workingFolders.append(clip->workingFolder);
	const QString workingPath = clip->isHls ? clip->workingFolder : clip->workingFile;
	blog(LOG_WARNING, "[Tandrel] %s: Not saved in time; left for recovery in %s", target.name.toUtf8().constData(),
	     QDir::toNativeSeparators(workingPath).toUtf8().constData());
	if (!target.fromEarlierRun)
		finishedClips.push_back({target.uuid, target.name, workingPath, QString(), ClipEnd::LeftForRecovery});
}

// OBS goes on to clear the collection's sources, and the clips finishing
// in the background must not hold any of them then.
void RecordingController::releaseBackgroundSources()
{
	for (RecordingTarget &target : offDashboardTargets) {
		target.heldSource.release();
		if (ClipRecording *clip = target.life.clip())
			clip->releaseSources();
		if (ClipRecording *late = target.life.lateClip())
			late->releaseSources();
	}
}

// Takes the records of clips still finishing or watched off the dashboard,
// which then no longer shows them.
void RecordingController::moveClipsToBackground(bool fromEarlierRun)
{
	for (auto entry = targetRecords.begin(); entry != targetRecords.end();) {
		RecordingTarget &target = entry->second;
		if (!target.life.clip() && !target.life.lateClip()) {
			++entry;
			continue;
		}
		target.inBackground = true;
		target.fromEarlierRun = target.fromEarlierRun || fromEarlierRun;
		offDashboardTargets.push_back(std::move(target));
		entry = targetRecords.erase(entry);
	}
}

void RecordingController::stopMeterTaps()
{
	for (auto &[uuid, target] : targetRecords) {
		if (ClipRecording *clip = target.life.clip())
			setMeterTap(*clip, false);
		if (ClipRecording *late = target.life.lateClip())
			setMeterTap(*late, false);
	}
}
