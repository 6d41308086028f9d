// SPDX-License-Identifier: GPL-2.0-or-later
// The controller's periodic pass and the operations around it: it turns the
// selection into running clips, restarts them on a new resolution, notices
// removed sources, and ends runs.
#include "ui/dock.hpp"

#include "engine/clip-recording.hpp"
#include "files/module-text.hpp"
#include "files/output-folder.hpp"

#include <obs.h>

#include <QDir>

#include <QComboBox>
#include <QThread>

namespace {

constexpr int64_t waitRetryNs = 1'000'000'000;
constexpr int64_t settleNs = 350'000'000;
constexpr unsigned long shutdownStepMs = 20;

} // namespace

// Checked once per run: only the first clip of a run touches the disk.
bool Dock::checkOutputFolder()
{
	if (outputFolderVerified)
		return true;
	QString message;
	if (checkOutputFolderUsable(outputFolder, &message)) {
		outputFolderVerified = true;
		return true;
	}
	resultText = message;
	blog(LOG_WARNING, "[Tandrel] %s", message.toUtf8().constData());
	refreshDashboard();
	return false;
}

void Dock::stopTarget(RecordingTarget &target, int64_t now)
{
	target.heldSource.release();
	if (target.clipRecording && !target.stopping) {
		target.stopping = true;
		target.stopRequestedAt = now;
		target.clipRecording->requestStop();
	}
}

void Dock::updateRecordings()
{
	if (controllerPass())
		refreshDashboard();
}

// The pass up to the dashboard refresh it ends with, on its own so that the
// controller's cost can be measured apart from the widgets'. False when no
// refresh is due: not loaded, a following run started (it ran a pass of its
// own), or a failed folder check stopped the run (it refreshed already).
bool Dock::controllerPass()
{
	if (!loaded) {
		// OBS loads the next scene collection only once every source of
		// the last one is let go, and the clips finishing off the
		// dashboard hold theirs until they are finalised.
		if (!backgroundTargets.empty())
			finishStoppedRecordings(true);
		return false;
	}
	if (isVisible() || run.isRecording())
		refreshAvailableItems();
	const bool pending = finishStoppedRecordings(true);
	if (run.isFinishing() && !pending && endFinishing())
		return false;
	if (run.isRecording()) {
		const int64_t now = monotonicNow();
		watchRunningClips(now);
		watchFreeSpace(now);
		if (!startDueTargets(now))
			return false;
	}
	return true;
}

// True when a following run was started, which ran a pass of its own.
bool Dock::endFinishing()
{
	const bool startDeferred = run.finish();
	if (resultText.isEmpty())
		resultText = finishedRunSummary();
	if (!startDeferred || !hostRecordingActive())
		return false;
	startRecordings(StartMode::FollowObs);
	return true;
}

void Dock::watchFreeSpace(int64_t now)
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

void Dock::watchRunningClips(int64_t now)
{
	for (auto &[uuid, target] : targets) {
		ClipRecording *clip = target.clipRecording.get();
		const bool heldGone = target.heldSource && obs_source_removed(target.heldSource.get());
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
bool Dock::startDueTargets(int64_t now)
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

void Dock::copyItem(const DashboardItem &item, RecordingTarget &target)
{
	target.uuid = item.uuid;
	target.name = item.name;
	target.typeLabel = item.typeLabel;
	target.isScene = item.isScene;
}

void Dock::startTarget(const DashboardItem &item, RecordingTarget &target, int64_t now)
{
	obs_source_t *source = obs_get_source_by_uuid(item.uuid.toUtf8().constData());
	const FrameSize size =
		source ? FrameSize{int32_t(obs_source_get_width(source)), int32_t(obs_source_get_height(source))}
		       : FrameSize();
	if (source && (size.width < 1 || size.height < 1)) {
		// Held marked showing, so that the host activates it.
		if (target.heldSource)
			obs_source_release(source);
		else
			target.heldSource.hold(source);
		target.status = moduleText("Target.WaitingForVideo");
		target.saved = false;
		target.notBefore = now + waitRetryNs;
		return;
	}
	if (target.restartPending && source && size != target.settleSize) {
		target.settleSize = size;
		target.notBefore = now + settleNs;
		obs_source_release(source);
		return;
	}
	target.restartPending = false;
	target.saved = false;
	auto clip = createClipRecording();
	target.clipCount++;
	const NamingContext context = runContext(item, target.clipCount);
	const QString pattern = namingOverrides.value(item.uuid, runPattern);
	if (source &&
	    startClipRecording(*clip, source, outputFolder, pattern, context, chosenAudioMode(), chosenEncoder(),
			       FileType(settings.fileType->currentIndex()), &target.status)) {
		target.clipRecording = std::move(clip);
		target.clipStartedAt = now;
		target.status.clear();
		target.filePath = target.clipRecording->savedPath();
		target.patternUsed = pattern;
		// A log posted for support then shows where every take was written.
		blog(LOG_INFO, "[Tandrel] Recording %s to %s", item.name.toUtf8().constData(),
		     QDir::toNativeSeparators(target.clipRecording->workingFile).toUtf8().constData());
	} else {
		target.attention = true;
		if (target.status.isEmpty())
			target.status = moduleText("Target.Unavailable");
		blog(LOG_WARNING, "[Tandrel] %s: %s", item.name.toUtf8().constData(),
		     target.status.toUtf8().constData());
	}
	target.heldSource.release();
	obs_source_release(source);
}

NamingContext Dock::runContext(const DashboardItem &item, int32_t clipNumber) const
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

AudioMode Dock::chosenAudioMode() const
{
	return AudioMode(settings.audio->currentIndex());
}

// The entry shown now, not the stored value: a stored NVENC choice on a
// machine without NVENC records with the first entry.
EncoderChoice Dock::chosenEncoder() const
{
	return EncoderChoice(settings.encoder->currentData().toInt());
}

void Dock::stopRecordings()
{
	if (!run.isRecording())
		return;
	run.startFinishing();
	const int64_t now = monotonicNow();
	for (auto &[uuid, target] : targets)
		stopTarget(target, now);
	refreshDashboard();
}

// On a collection switch OBS keeps running: the clips finish off the
// dashboard and the status line reports them once the new collection has
// loaded. OBS's exit and a profile switch (it resets the video our canvases
// feed on) wait for them instead, up to the finishing limit; what is still
// not saved then is left with its manifest for the take recovery.
void Dock::shutdownRecordings(ShutdownReason reason)
{
	run.setStartWhenFinished(false);
	stopRecordings();
	if (reason == ShutdownReason::CollectionSwitch) {
		moveClipsToBackground(false);
		releaseBackgroundSources();
		// The clips finishing off the dashboard keep the run finishing.
		if (backgroundTargets.empty())
			run.finish();
		return;
	}
	const int64_t deadline = monotonicNow() + finishTimeoutNs;
	while (finishStoppedRecordings(false) && monotonicNow() < deadline)
		QThread::msleep(shutdownStepMs);
	for (const auto &[uuid, target] : targets)
		logUnsavedClip(target);
	for (const RecordingTarget &target : backgroundTargets)
		logUnsavedClip(target);
	targets.clear();
	backgroundTargets.clear();
	run.finish();
}

void Dock::logUnsavedClip(const RecordingTarget &target)
{
	if (!target.clipRecording)
		return;
	blog(LOG_WARNING, "[Tandrel] %s: Not saved in time; left for recovery in %s", target.name.toUtf8().constData(),
	     QDir::toNativeSeparators(target.clipRecording->workingFile).toUtf8().constData());
}

// OBS goes on to clear the collection's sources, and the clips finishing
// in the background must not hold any of them then.
void Dock::releaseBackgroundSources()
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
void Dock::moveClipsToBackground(bool fromEarlierRun)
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

void Dock::addTargets(const QSet<QString> &uuids)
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
		resultText.clear();
	saveWhenLoaded();
	refreshNamingPreview();
	updateRecordings();
}

void Dock::removeTarget(const QString &uuid)
{
	const bool wasSelected = selectedUuids.remove(uuid);
	const auto found = targets.find(uuid);
	RecordingTarget *target = found == targets.end() ? nullptr : &found->second;
	if (!wasSelected && (!target || !target->attention))
		return;
	if (target && target->clipRecording) {
		stopTarget(*target, monotonicNow());
	} else if (target) {
		target->heldSource.release();
		target->attention = false;
		target->restartPending = false;
	}
	saveWhenLoaded();
	refreshNamingPreview();
	updateRecordings();
}
