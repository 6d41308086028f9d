// SPDX-License-Identifier: GPL-2.0-or-later
// Markers: one moment of the run, marked at once in every file that can
// hold a chapter and on the take's timeline.
#include "recording-controller.hpp"

#include "engine/clip-recording.hpp"
#include "text/module-text.hpp"

#include <obs.h>

CommandResult RecordingController::addMarker(const QString &name, RunMarker *added)
{
	if (name.size() > maxMarkerNameLength)
		return CommandResult::refused(moduleText("Marker.TooLong").arg(maxMarkerNameLength));
	if (!runState.isRecording())
		return CommandResult::refused(moduleText("Remote.NotRecording"));
	if (runState.isPaused())
		return CommandResult::refused(moduleText("Remote.Paused"));

	// The frame being rendered now, as the writers place their chapters:
	// read once, so that the timeline and every file mark the same one.
	const int64_t at = host().lastRenderedFrameAt();
	TakeMarker marker{markerName(name, int(runTake.markers.size()) + 1), at > runStartedNs ? at - runStartedNs : 0};
	int chapters = 0;
	for (auto &[uuid, target] : targetRecords) {
		if (target.life.isRecording() && target.life.clip()->addChapter(marker.name))
			chapters++;
	}
	if (host().recordingActive() && host().addRecordingChapter(marker.name))
		chapters++;

	const MarkerPlace place = markerPlace(runTake, marker.atNs);
	const RunMarker shown{marker.name, place.timecode, place.seconds};
	runTake.markers.push_back(std::move(marker));
	runMarkers.push_back(shown);
	blog(LOG_INFO, "[Tandrel] Marker \"%s\" at %s (%.3f s into the take), a chapter in %d files",
	     shown.name.toUtf8().constData(), shown.timecode.toUtf8().constData(), shown.seconds, chapters);
	if (added)
		*added = shown;
	Q_EMIT markerAdded(shown);
	return CommandResult::done();
}
