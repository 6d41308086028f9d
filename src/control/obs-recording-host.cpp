// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording-host.hpp"

#include "control/held-source.hpp"
#include "control/host-queries.hpp"
#include "engine/clip-recording.hpp"
#include "engine/encoder-settings.hpp"

#include <obs-frontend-api.h>
#include <obs.hpp>

DashboardItems ObsRecordingHost::listItems()
{
	return offeredItems.refresh();
}

FrameSize ObsRecordingHost::sourceSize(const QString &uuid)
{
	OBSSourceAutoRelease source = obs_get_source_by_uuid(uuid.toUtf8().constData());
	if (!source)
		return FrameSize();
	return {int32_t(obs_source_get_width(source)), int32_t(obs_source_get_height(source))};
}

void ObsRecordingHost::keepShowing(const QString &uuid, HeldSource &held)
{
	if (!held)
		held.hold(obs_get_source_by_uuid(uuid.toUtf8().constData()));
}

bool ObsRecordingHost::isRemoved(const HeldSource &held)
{
	return held && obs_source_removed(held.get());
}

bool ObsRecordingHost::recordingActive()
{
	return obs_frontend_recording_active();
}

bool ObsRecordingHost::recordingPaused()
{
	return obs_frontend_recording_paused();
}

void ObsRecordingHost::startRecording()
{
	obs_frontend_recording_start();
}

FileType ObsRecordingHost::recordingFileType()
{
	return obsRecordingFileType();
}

std::vector<VideoEncoderOffer> ObsRecordingHost::videoEncoders()
{
	return offeredVideoEncoders();
}

// The properties are built only to be asked; without libobs (the dock's own
// tests) every encoder counts as taking one.
bool ObsRecordingHost::videoEncoderTakesBitrate(const QByteArray &id)
{
	if (!obs_initialized() || id.isEmpty())
		return true;
	obs_properties_t *properties = obs_get_encoder_properties(id.constData());
	if (!properties)
		return false;
	const bool takesBitrate = obs_properties_get(properties, "bitrate") != nullptr;
	obs_properties_destroy(properties);
	return takesBitrate;
}

uint32_t ObsRecordingHost::laggedFrames()
{
	return obs_initialized() ? obs_get_lagged_frames() : 0;
}

QString ObsRecordingHost::currentSceneName()
{
	return ::currentSceneName();
}

// A fixed transition (Cut) switches at once whatever duration is set.
int64_t ObsRecordingHost::transitionDurationNs()
{
	OBSSourceAutoRelease transition = obs_frontend_get_current_transition();
	if (!transition || obs_transition_fixed(transition))
		return 0;
	return int64_t(obs_frontend_get_transition_duration()) * 1'000'000;
}

FrameRate ObsRecordingHost::canvasFrameRate()
{
	obs_video_info video = {};
	if (!obs_get_video_info(&video) || video.fps_num == 0 || video.fps_den == 0)
		return FrameRate();
	return {int64_t(video.fps_num), int64_t(video.fps_den)};
}

// OBS announces the new program scene once the transition into it has
// ended, and the transition still on program then is the one that led to
// it, whose start the watch saw. Without one seen (a scene OBS set without a
// transition) the announcement is taken to come at once, on the frame after
// the transition's last.
int64_t ObsRecordingHost::programSwitchedAt()
{
	OBSSourceAutoRelease programTransition = obs_get_output_source(0);
	const int64_t started = programSwitches.takeSwitchOf(programTransition);
	if (started > 0)
		return started;
	return nextRenderedFrameAt() - frameDurationNs(canvasFrameRate()) - transitionDurationNs();
}

// A scene's own transition, when it has one, is one of these too: OBS puts
// it on program for that switch.
void ObsRecordingHost::followProgramTransitions()
{
	obs_frontend_source_list transitions = {};
	obs_frontend_get_transitions(&transitions);
	programSwitches.follow(std::vector<obs_source_t *>(transitions.sources.array,
							   transitions.sources.array + transitions.sources.num));
	obs_frontend_source_list_free(&transitions);
}

void ObsRecordingHost::watchObsRecording()
{
	OBSOutputAutoRelease output = obs_frontend_get_recording_output();
	obsRecording.attach(output);
}

void ObsRecordingHost::obsRecordingStopping()
{
	obsRecording.stopping();
}

void ObsRecordingHost::endObsRecordingWatch()
{
	obsRecording.detach();
}

ObsRecordingSpan ObsRecordingHost::obsRecordingSpan()
{
	return obsRecording.span();
}

QString ObsRecordingHost::currentCollectionName()
{
	return ::currentCollectionName();
}

void ObsRecordingHost::requestSave()
{
	obs_frontend_save();
}

int64_t ObsRecordingHost::now()
{
	return monotonicNow();
}

int64_t ObsRecordingHost::lastRenderedFrameAt()
{
	const int64_t rendered = obs_initialized() ? int64_t(obs_get_video_frame_time()) : 0;
	return rendered > 0 ? rendered : monotonicNow();
}

// OBS's recording takes chapters while it records hybrid MP4 or MOV, and
// not while it is paused.
bool ObsRecordingHost::addRecordingChapter(const QString &name)
{
	return obs_frontend_recording_active() && obs_frontend_recording_add_chapter(name.toUtf8().constData());
}

std::unique_ptr<ClipRecording> ObsRecordingHost::startClip(const QString &uuid, const ClipRequest &request,
							   QString *errorText)
{
	OBSSourceAutoRelease source = obs_get_source_by_uuid(uuid.toUtf8().constData());
	if (!source)
		return nullptr;
	auto clip = createClipRecording();
	if (!startClipRecording(*clip, {source, request}, errorText))
		return nullptr;
	return clip;
}
