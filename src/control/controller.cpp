// SPDX-License-Identifier: GPL-2.0-or-later
// The controller's periodic pass and the operations around it: it turns the
// selection into running clips, restarts them on a new resolution, notices
// removed sources, and ends runs.
#include "recording-controller.hpp"

#include "engine/audio-feeds.hpp"
#include "engine/clip-recording.hpp"
#include "files/module-text.hpp"
#include "files/output-folder.hpp"

#include <obs.h>

#include <QDir>
#include <QThread>

namespace {

constexpr int64_t waitRetryNs = 1'000'000'000;
constexpr int64_t settleNs = 350'000'000;
constexpr unsigned long shutdownStepMs = 20;

} // namespace

RecordingController::RecordingController(RecordingHost *host)
    : obsHost(host ? nullptr : std::make_unique<ObsRecordingHost>()), activeHost(host ? host : obsHost.get())
{
	settings = defaultSettings();
}

RecordingController::~RecordingController() = default;

void RecordingController::showState()
{
	refreshView();
	stateShown();
}

void RecordingController::showResult(const QString &text, bool isRunSummary)
{
	resultText = text;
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
	if (checkOutputFolderUsable(outputFolder, &message)) {
		outputFolderVerified = true;
		return true;
	}
	showResult(message);
	blog(LOG_WARNING, "[Tandrel] %s", message.toUtf8().constData());
	showState();
	return false;
}

void RecordingController::stopTarget(RecordingTarget &target, int64_t now)
{
	target.heldSource.release();
	if (target.clipRecording && !target.stopping) {
		target.stopping = true;
		target.stopRequestedAt = now;
		target.clipRecording->requestStop();
	}
}

void RecordingController::updateRecordings()
{
	if (controllerPass())
		showState();
}

// The pass up to the dashboard refresh it ends with, on its own so that the
// controller's cost can be measured apart from the widgets'. False when no
// refresh is due: not loaded, a following run started (it ran a pass of its
// own), or a failed folder check stopped the run (it refreshed already).
bool RecordingController::controllerPass()
{
	if (!loaded) {
		// OBS loads the next scene collection only once every source of
		// the last one is let go, and the clips finishing off the
		// dashboard hold theirs until they are finalised.
		if (!backgroundTargets.empty())
			finishStoppedRecordings(true);
		return false;
	}
	if (viewShown() || run.isRecording())
		refreshAvailableItems();
	const bool pending = finishStoppedRecordings(true);
	if (run.isFinishing() && !pending && endFinishing())
		return false;
	if (run.isRecording()) {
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
	const bool startDeferred = run.finish();
	if (resultText.isEmpty())
		showResult(finishedRunSummary(), true);
	endTake();
	runFinished();
	if (!startDeferred || !host().recordingActive())
		return false;
	startRecordings(StartMode::FollowObs);
	return true;
}

void RecordingController::watchFreeSpace(int64_t now)
{
	if (!freeSpace.readingDue(now))
		return;
	uint64_t sent = runSentBytes;
	for (const auto &[uuid, target] : targets) {
		if (target.clipRecording)
			sent += target.clipRecording->bytesSentSoFar();
	}
	if (!freeSpace.update(now, sent) || !freeSpace.takeLowWarning())
		return;
	blog(LOG_WARNING, "[Tandrel] The output folder %s is almost full: %s",
	     QDir::toNativeSeparators(outputFolder).toUtf8().constData(),
	     freeSpaceText(freeSpace).toUtf8().constData());
}

void RecordingController::watchRunningClips(int64_t now)
{
	for (auto &[uuid, target] : targets) {
		ClipRecording *clip = target.clipRecording.get();
		const bool heldGone = host().isRemoved(target.heldSource);
		if (heldGone || (clip && clip->sourceRemoved())) {
			// Deselected without a save: the next save writes the smaller selection.
			selectedUuids.remove(uuid);
			stopTarget(target, now);
		} else if (clip && !target.stopping && clip->sourceSizeChanged()) {
			target.restartPending = true;
			target.settleSize = FrameSize();
			stopTarget(target, now);
		} else if (clip && !target.stopping) {
			clip->refreshClipSceneAudio();
		}
	}
}

// False when the run was stopped by a failed folder check.
bool RecordingController::startDueTargets(int64_t now)
{
	for (const DashboardItem &item : availableItems) {
		if (!selectedUuids.contains(item.uuid))
			continue;
		RecordingTarget &target = targets[item.uuid];
		copyItem(item, target);
		if (target.clipRecording || target.attention || run.isPaused() || now < target.notBefore)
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
		target.status = moduleText("Target.WaitingForVideo");
		target.saved = false;
		target.notBefore = now + waitRetryNs;
		return;
	}
	if (target.restartPending && sourceExists && size != target.settleSize) {
		target.settleSize = size;
		target.notBefore = now + settleNs;
		return;
	}
	target.restartPending = false;
	target.saved = false;
	target.clipCount++;
	ClipRequest request;
	request.outputFolder = outputFolder;
	request.pattern = namingOverrides.value(item.uuid, runPattern);
	request.context = runContext(item, target.clipCount);
	request.audio = chosenAudioMode();
	request.encoder = chosenEncoder();
	request.fileType = settings.fileType;
	std::unique_ptr<ClipRecording> clip =
		sourceExists ? host().startClip(item.uuid, request, &target.status) : nullptr;
	if (clip) {
		target.clipRecording = std::move(clip);
		target.clipStartedAt = now;
		target.status.clear();
		target.filePath = target.clipRecording->savedPath();
		target.patternUsed = request.pattern;
		// A log posted for support then shows where every take was written.
		blog(LOG_INFO, "[Tandrel] Recording %s to %s", item.name.toUtf8().constData(),
		     QDir::toNativeSeparators(target.clipRecording->workingFile).toUtf8().constData());
	} else {
		target.attention = true;
		if (target.status.isEmpty())
			target.status = moduleText("Target.Unavailable");
		target.failure = target.status;
		blog(LOG_WARNING, "[Tandrel] %s: %s", item.name.toUtf8().constData(),
		     target.status.toUtf8().constData());
	}
	target.heldSource.release();
}

NamingContext RecordingController::runContext(const DashboardItem &item, int32_t clipNumber) const
{
	NamingContext context;
	context.sourceName = item.name;
	context.sceneName = item.isScene ? item.name : runSceneName;
	context.collectionName = runCollectionName;
	context.startedAt = runStartedAt;
	context.sessionNumber = uint32_t(runCounter);
	context.clipNumber = uint32_t(clipNumber);
	context.isScene = item.isScene;
	return context;
}

// What the settings' encoder list shows: a stored NVENC choice on a machine
// without NVENC, or a value this version does not know, records with the
// list's first entry.
EncoderChoice RecordingController::chosenEncoder() const
{
	switch (settings.encoder) {
	case EncoderChoice::SoftwareX264:
		return settings.encoder;
	case EncoderChoice::NvencH264:
		if (host().nvencAvailable())
			return settings.encoder;
		break;
	case EncoderChoice::MatchObsRecording:
		break;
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
	const QString pattern = settings.pattern.trimmed();
	return pattern.isEmpty() ? defaultNamingPattern() : pattern;
}

FileType RecordingController::chosenFileType() const
{
	return settings.fileType == FileType::MatchObs ? host().recordingFileType() : settings.fileType;
}

QString RecordingController::statusLine(const QString &notes) const
{
	if (run.isFinishing())
		return moduleText("Status.Finishing");
	if (!run.isRecording())
		return (resultText + notes).trimmed();
	const QString lead = run.isPaused()    ? moduleText("Status.PausedWithObs")
			     : savedCount != 0 ? moduleText("Status.SavedCount").arg(savedCount)
					       : QString();
	return (lead + notes).trimmed();
}

void RecordingController::stopRecordings()
{
	if (!run.isRecording())
		return;
	run.startFinishing();
	const int64_t now = host().now();
	runStoppedNs = now;
	for (auto &[uuid, target] : targets)
		stopTarget(target, now);
	showState();
}

// On a collection switch OBS keeps running: the clips finish off the
// dashboard and the status line reports them once the new collection has
// loaded. OBS's exit and a profile switch (it resets the video our canvases
// feed on) wait for them instead, up to the finishing limit; what is still
// not saved then is left with its manifest for the take recovery.
void RecordingController::shutdownRecordings(ShutdownReason reason)
{
	run.setStartWhenFinished(false);
	stopRecordings();
	if (reason == ShutdownReason::CollectionSwitch) {
		moveClipsToBackground(false);
		releaseBackgroundSources();
		// The clips finishing off the dashboard keep the run finishing.
		if (backgroundTargets.empty()) {
			run.finish();
			endTake();
			runFinished();
		}
		return;
	}
	const int64_t deadline = host().now() + finishTimeoutNs;
	while (finishStoppedRecordings(false) && host().now() < deadline)
		QThread::msleep(shutdownStepMs);
	for (const auto &[uuid, target] : targets)
		logUnsavedClip(target);
	for (const RecordingTarget &target : backgroundTargets)
		logUnsavedClip(target);
	const bool wasRunning = !run.isIdle();
	run.finish();
	if (wasRunning)
		runFinished();
	// OBS is going: the take's timeline is written as it stands.
	endTake();
	writePendingTake();
	targets.clear();
	backgroundTargets.clear();
}

void RecordingController::logUnsavedClip(const RecordingTarget &target)
{
	if (!target.clipRecording)
		return;
	blog(LOG_WARNING, "[Tandrel] %s: Not saved in time; left for recovery in %s", target.name.toUtf8().constData(),
	     QDir::toNativeSeparators(target.clipRecording->workingFile).toUtf8().constData());
}

// OBS goes on to clear the collection's sources, and the clips finishing
// in the background must not hold any of them then.
void RecordingController::releaseBackgroundSources()
{
	for (RecordingTarget &target : backgroundTargets) {
		target.heldSource.release();
		if (target.clipRecording)
			target.clipRecording->releaseSources();
		if (target.lateClip)
			target.lateClip->releaseSources();
	}
}

// Takes the records of clips still finishing or watched off the dashboard,
// which then no longer shows them.
void RecordingController::moveClipsToBackground(bool fromEarlierRun)
{
	for (auto entry = targets.begin(); entry != targets.end();) {
		RecordingTarget &target = entry->second;
		if (!target.clipRecording && !target.lateClip) {
			++entry;
			continue;
		}
		target.inBackground = true;
		target.fromEarlierRun = target.fromEarlierRun || fromEarlierRun;
		backgroundTargets.push_back(std::move(target));
		entry = targets.erase(entry);
	}
}

void RecordingController::stopMeterTaps()
{
	for (auto &[uuid, target] : targets) {
		if (target.clipRecording)
			setMeterTap(*target.clipRecording, false);
		if (target.lateClip)
			setMeterTap(*target.lateClip, false);
	}
}

void RecordingController::addTargets(const QSet<QString> &uuids)
{
	refreshAvailableItems();
	for (const DashboardItem &item : availableItems) {
		if (!uuids.contains(item.uuid))
			continue;
		selectedUuids.insert(item.uuid);
		if (!run.isRecording())
			continue;
		RecordingTarget &target = targets[item.uuid];
		copyItem(item, target);
		target.attention = false;
		target.restartPending = false;
		target.settleSize = FrameSize();
		target.notBefore = 0;
		if (!target.clipRecording) {
			target.status.clear();
			target.saved = false;
		}
	}
	if (run.isIdle())
		showResult(QString());
	saveWhenLoaded();
	refreshNaming();
	updateRecordings();
}

void RecordingController::removeTarget(const QString &uuid)
{
	const bool wasSelected = selectedUuids.remove(uuid);
	const auto found = targets.find(uuid);
	RecordingTarget *target = found == targets.end() ? nullptr : &found->second;
	if (!wasSelected && (!target || !target->attention))
		return;
	if (target && target->clipRecording) {
		stopTarget(*target, host().now());
	} else if (target) {
		target->heldSource.release();
		target->attention = false;
		target->restartPending = false;
	}
	saveWhenLoaded();
	refreshNaming();
	updateRecordings();
}
