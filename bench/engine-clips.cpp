// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine-clips.hpp"

#include "engine/clip-recording.hpp"
#include "ui/dock.hpp"

#include <obs.h>

EngineClips::EngineClips(Dock &owner, const QString &outputFolder, AudioMode mode)
    : dock(owner), folder(outputFolder), audioMode(mode)
{
}

EngineClips::~EngineClips()
{
	if (!keys.isEmpty())
		stopAll();
}

bool EngineClips::start(obs_source_t *source, const QString &label, QString *error)
{
	const bool isScene = obs_source_get_type(source) == OBS_SOURCE_TYPE_SCENE;
	NamingContext context;
	context.sourceName = QString::fromUtf8(obs_source_get_name(source));
	context.sceneName = context.sourceName;
	context.collectionName = QStringLiteral("Bench");
	context.startedAt = QDateTime::currentDateTime();
	context.sessionNumber = 1;
	context.clipNumber = uint32_t(++started);
	context.isScene = isScene;

	auto clip = createClipRecording();
	if (!startClipRecording(
		    *clip, {source, {folder, label, context, audioMode, EncoderChoice::SoftwareX264, FileType::Mkv}},
		    error))
		return false;
	const QString key = QStringLiteral("bench-%1-%2").arg(label).arg(started);
	RecordingTarget &target = dock.controller().targets[key];
	target.uuid = key;
	target.name = context.sourceName;
	target.isScene = isScene;
	target.clipRecording = std::move(clip);
	target.clipStartedAt = monotonicNow();
	keys.append(key);
	return true;
}

uint64_t EngineClips::skippedFrames() const
{
	uint64_t total = 0;
	for (const QString &key : keys) {
		const RecordingTarget &target = dock.controller().targets.at(key);
		if (target.clipRecording)
			total += target.clipRecording->canvasSkippedFrames();
	}
	return total;
}

// The same steps as the dock's stop command, then the finalisation pass
// the dock's timer would run, called back to back until nothing is pending.
StopReport EngineClips::stopAll()
{
	StopReport report;
	const MeterSample start = takeSample(SampleEnd::Start);
	for (const QString &key : keys) {
		RecordingTarget &target = dock.controller().targets.at(key);
		if (!target.clipRecording || target.stopping)
			continue;
		target.stopping = true;
		target.stopRequestedAt = monotonicNow();
		target.clipRecording->requestStop();
	}
	for (report.passes = 1;; report.passes++) {
		const int64_t passStart = monotonicNow();
		const bool pending = dock.controller().finishStoppedRecordings(true);
		report.finalisationSeconds += double(monotonicNow() - passStart) / 1e9;
		if (!pending)
			break;
		sleepSeconds(0.002);
	}
	report.window = windowBetween(start, takeSample(SampleEnd::Finish));

	for (const QString &key : keys) {
		const RecordingTarget &target = dock.controller().targets.at(key);
		report.clips.push_back({target.status, target.filePath, target.attention, target.recordedSeconds});
		dock.controller().targets.erase(key);
	}
	keys.clear();
	return report;
}
