// SPDX-License-Identifier: GPL-2.0-or-later
// The events control surfaces are sent, rendered from what the controller
// publishes.
#include "remote-control.hpp"

#include "control/recording-controller.hpp"
#include "remote-ids.hpp"
#include "request-fields.hpp"

#include <obs.hpp>

#include <QDir>

#include <iterator>
#include <vector>

namespace {

OBSDataAutoRelease targetEntry(const QString &uuid, const QString &name)
{
	OBSDataAutoRelease entry = obs_data_create();
	setText(entry, "uuid", uuid);
	setText(entry, "name", name);
	return entry;
}

} // namespace

const char *const RemoteEvents::names[] = {"RunStarted", "RunFinished", "ClipSaved", "TargetStateChanged",
					   "MarkerAdded"};
const size_t RemoteEvents::nameCount = std::size(RemoteEvents::names);

RemoteEvents::RemoteEvents(RecordingController &controller, EventSink sink) : control(controller), send(std::move(sink))
{
	QObject::connect(&control, &RecordingController::runStarted, &connections,
			 [this](int32_t number, bool tiedToObs) { announceRunStarted(number, tiedToObs); });
	QObject::connect(&control, &RecordingController::runFinished, &connections,
			 [this](const RunReport &report) { announceRunFinished(report); });
	QObject::connect(&control, &RecordingController::clipSaved, &connections,
			 [this](const FinishedClip &clip) { announceClipSaved(clip); });
	QObject::connect(&control, &RecordingController::dashboardChanged, &connections,
			 [this](const DashboardSnapshot &snapshot) { announceStateChanges(snapshot); });
	QObject::connect(&control, &RecordingController::markerAdded, &connections,
			 [this](const RunMarker &marker) { announceMarker(marker); });
}

// RunStarted: the run's number, whether it is tied to OBS's recording, and
// its targets.
void RemoteEvents::announceRunStarted(int32_t number, bool tiedToObs)
{
	std::vector<OBSDataAutoRelease> entries;
	for (const DashboardItem &item : control.dashboardEntries())
		entries.push_back(targetEntry(item.uuid, item.name));
	OBSDataAutoRelease data = obs_data_create();
	obs_data_set_int(data, "number", number);
	obs_data_set_bool(data, "tiedToObs", tiedToObs);
	setArray(data, "targets", entries);
	send("RunStarted", data);
}

// RunFinished: every clip the run finished, each saved file where it now
// is, each failure with the card's text and the working file to look at,
// each clip left for the take recovery with its working file; the status
// line's summary; and the take's timeline files, or why they are missing.
void RemoteEvents::announceRunFinished(const RunReport &report)
{
	std::vector<OBSDataAutoRelease> saved;
	std::vector<OBSDataAutoRelease> failed;
	std::vector<OBSDataAutoRelease> left;
	for (const FinishedClip &clip : report.clips) {
		OBSDataAutoRelease entry = targetEntry(clip.uuid, clip.name);
		switch (clip.end) {
		case ClipEnd::Saved:
			setText(entry, "path", QDir::toNativeSeparators(clip.path));
			obs_data_set_int(entry, "skippedFrames", int64_t(clip.skippedFrames));
			obs_data_set_int(entry, "frames", int64_t(clip.frames));
			saved.push_back(std::move(entry));
			break;
		case ClipEnd::Failed:
			setText(entry, "error", clip.error);
			setText(entry, "workingPath", QDir::toNativeSeparators(clip.path));
			failed.push_back(std::move(entry));
			break;
		case ClipEnd::LeftForRecovery:
			setText(entry, "workingPath", QDir::toNativeSeparators(clip.path));
			left.push_back(std::move(entry));
			break;
		}
	}
	OBSDataAutoRelease data = obs_data_create();
	obs_data_set_int(data, "number", report.number);
	setText(data, "summary", report.summary);
	setArray(data, "saved", saved);
	setArray(data, "failed", failed);
	setArray(data, "leftForRecovery", left);
	if (report.timeline) {
		OBSDataAutoRelease timeline = obs_data_create();
		if (!report.timeline->error.isEmpty()) {
			setText(timeline, "error", report.timeline->error);
		} else {
			// A build without OpenTimelineIO writes the EDL alone.
			if (!report.timeline->otioPath.isEmpty())
				setText(timeline, "otio", QDir::toNativeSeparators(report.timeline->otioPath));
			setText(timeline, "edl", QDir::toNativeSeparators(report.timeline->edlPath));
		}
		obs_data_set_obj(data, "timeline", timeline);
	}
	std::vector<OBSDataAutoRelease> markers;
	for (const RunMarker &marker : report.markers)
		markers.push_back(markerEntry(marker));
	setArray(data, "markers", markers);
	send("RunFinished", data);
}

// ClipSaved: a clip the finishing gave up on, saved after all once the run
// had ended (RunFinished named it as failed).
void RemoteEvents::announceClipSaved(const FinishedClip &clip)
{
	OBSDataAutoRelease data = targetEntry(clip.uuid, clip.name);
	setText(data, "path", QDir::toNativeSeparators(clip.path));
	send("ClipSaved", data);
}

// MarkerAdded: the marker just placed, as AddMarker answers it.
void RemoteEvents::announceMarker(const RunMarker &marker)
{
	OBSDataAutoRelease data = markerEntry(marker);
	send("MarkerAdded", data);
}

// TargetStateChanged: a card's new state, the one before (absent for a card
// new on the dashboard) and its detail text, for every card whose state
// changed since the last snapshot.
void RemoteEvents::announceStateChanges(const DashboardSnapshot &snapshot)
{
	QHash<QString, TargetState> states;
	for (const CardView &card : snapshot.cards) {
		states.insert(card.item.uuid, card.state);
		const auto before = shownStates.constFind(card.item.uuid);
		if (before != shownStates.cend() && *before == card.state)
			continue;
		OBSDataAutoRelease data = targetEntry(card.item.uuid, card.item.name);
		obs_data_set_string(data, "state", stateId(card.state));
		if (before != shownStates.cend())
			obs_data_set_string(data, "previousState", stateId(*before));
		setText(data, "status", card.detail.trimmed());
		send("TargetStateChanged", data);
	}
	shownStates = std::move(states);
}
