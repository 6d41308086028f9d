// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine-clips.hpp"

#include "engine/clip-recording.hpp"
#include "control/recording-controller.hpp"
#include "controller-test-access.hpp"

#include <obs.h>

// Starts engine clips and files each one in the controller's target table under a key of its own,
// so that the controller's finalisation pass handles them. The list of keys is the link between
// the methods: start() appends to it, skippedFrames() and noteStopMoments() look targets up
// through it, and stopAll() walks it, then removes the targets and empties it. stopAll() therefore
// ends a batch, and further clips may be started afterwards. The controller is held by reference
// and the profile by pointer, so both must outlive this object.
EngineClips::EngineClips(RecordingController &owner, const QString &outputFolder, AudioMode mode,
			 const ProfileEncoderSettings *matched)
    : controller(owner), folder(outputFolder), audioMode(mode), profile(matched)
{
}

EngineClips::~EngineClips()
{
	// Clips still in the table are stopped and removed here, and their report is dropped. After an
	// explicit stopAll() the list is empty and nothing happens.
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
	// Counted up before the start can fail, so numbers are not reused: if the first start fails,
	// the next clip is number 2 and its key ends in -2.
	context.clipNumber = uint32_t(++started);
	context.isScene = isScene;

	auto clip = createClipRecording();
	const EncoderChoice encoder = profile ? EncoderChoice::MatchObsRecording : EncoderChoice::SoftwareX264;
	ClipRequest request{folder, label, context, audioMode, encoder, FileType::Mkv};
	request.audioTracks = audioTracks;
	// On failure neither the controller's table nor the key list has been touched.
	if (!startClipRecording(*clip, {source, request, profile}, error))
		return false;
	const QString key = QStringLiteral("bench-%1-%2").arg(label).arg(started);
	RecordingTarget &target = ControllerTestAccess::target(controller, key);
	target.uuid = key;
	target.name = context.sourceName;
	target.isScene = isScene;
	target.life.begin(std::move(clip), monotonicNow());
	keys.append(key);
	return true;
}

uint64_t EngineClips::skippedFrames() const
{
	uint64_t total = 0;
	for (const QString &key : keys) {
		const RecordingTarget &target = ControllerTestAccess::target(controller, key);
		// A target whose clip is gone adds nothing, so the total has to be read before stopAll().
		if (const ClipRecording *clip = target.life.clip())
			total += clip->canvasSkippedFrames();
	}
	return total;
}

// A clip's output has stopped once it says so or once the clip is gone (its
// file step took it); its file step has ended once its life has.
void EngineClips::noteStopMoments(double seconds, StopReport &report) const
{
	for (qsizetype i = 0; i < keys.size(); i++) {
		const RecordingTarget &target = ControllerTestAccess::target(controller, keys[i]);
		const ClipRecording *clip = target.life.clip();
		// A negative entry means not seen yet, so the first sighting stays. This must come before
		// the check below, which subtracts it: an output seen stopped at 0.120 s and a life seen
		// ended at 0.150 s give 0.030 s.
		if (report.outputStopSeconds[i] < 0 && (!clip || clip->hasStopped()))
			report.outputStopSeconds[i] = seconds;
		if (report.afterOutputStopSeconds[i] < 0 && target.life.hasEnded())
			report.afterOutputStopSeconds[i] = seconds - report.outputStopSeconds[i];
	}
}

// The same steps as the controller's stop command, then the finalisation
// pass its timer would run, called back to back until nothing is pending.
StopReport EngineClips::stopAll()
{
	StopReport report;
	const MeterSample start = takeSample(SampleEnd::Start);
	const int64_t stopAsked = monotonicNow();
	for (const QString &key : keys) {
		RecordingTarget &target = ControllerTestAccess::target(controller, key);
		// A target that is no longer recording gets no second request, but still appears in the
		// report.
		if (!target.life.isRecording())
			continue;
		target.life.requestStop(monotonicNow());
		target.life.clip()->requestStop();
	}
	// Sized before the loop because noteStopMoments() indexes both lists by the position of the
	// key.
	report.outputStopSeconds.assign(size_t(keys.size()), -1);
	report.afterOutputStopSeconds.assign(size_t(keys.size()), -1);
	// Counting from 1 includes the pass that ends the loop: two pending passes and a final one
	// give 3.
	for (report.passes = 1;; report.passes++) {
		const int64_t passStart = monotonicNow();
		const bool pending = controller.finishStoppedRecordings(true);
		report.finalisationSeconds += double(monotonicNow() - passStart) / 1e9;
		noteStopMoments(double(monotonicNow() - stopAsked) / 1e9, report);
		if (!pending)
			break;
		sleepSeconds(0.002);
	}
	// Sampled before the results are copied, to keep that work out of the measured window.
	report.window = windowBetween(start, takeSample(SampleEnd::Finish));

	for (const QString &key : keys) {
		const RecordingTarget &target = ControllerTestAccess::target(controller, key);
		report.clips.push_back(
			{target.detail, target.filePath, target.life.needsAttention(), target.recordedSeconds});
		ControllerTestAccess::targets(controller).erase(key);
	}
	keys.clear();
	return report;
}
