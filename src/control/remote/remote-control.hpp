// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/dashboard-snapshot.hpp"
#include "control/run-report.hpp"

#include <QHash>
#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>

class RecordingController;
struct obs_data;
typedef struct obs_data obs_data_t;

// Sends an event with its data: obs-websocket's emitter, or a test's.
using EventSink = std::function<void(const char *name, obs_data_t *data)>;

// The requests control surfaces and scripts send Tandrel through
// obs-websocket's vendor "tandrel" (remote-requests.cpp). Each is answered
// with the controller's own commands and its dashboard snapshot, so that a
// remote start or stop does what the dock's buttons do and is refused with
// the texts the dock shows. Every answer carries `ok`, and `error` when it
// is false; data of the wrong shape is refused whole, before anything
// changes (request-fields.hpp). Runs on the controller's thread only.
class RemoteRequests {
public:
	// The requests' names, as obs-websocket registers them.
	static const char *const types[];
	static const size_t typeCount;

	explicit RemoteRequests(RecordingController &controller) : control(controller) {}

	// Answers the request `type` with its data (may be null) into `response`.
	void answer(const QString &type, obs_data_t *request, obs_data_t *response);
	// A refusal of a request the controller never saw.
	static void refuse(obs_data_t *response, const QString &error);

private:
	void getStatus(obs_data_t *request, obs_data_t *response);
	void startIso(obs_data_t *request, obs_data_t *response);
	void stopIso(obs_data_t *request, obs_data_t *response);
	void addTargets(obs_data_t *request, obs_data_t *response);
	void removeTargets(obs_data_t *request, obs_data_t *response);
	void getSettings(obs_data_t *request, obs_data_t *response);
	void setSettings(obs_data_t *request, obs_data_t *response);
	void addMarker(obs_data_t *request, obs_data_t *response);
	void getTargetOptions(obs_data_t *request, obs_data_t *response);
	void setTargetOptions(obs_data_t *request, obs_data_t *response);
	void writeStatus(obs_data_t *response) const;

	RecordingController &control;
};

// The events a run sends control surfaces (remote-events.cpp), from what the
// controller publishes: its start, its end, a clip saved after its end and
// every change of a card's state. They last as long as this object.
class RemoteEvents {
public:
	// The events' names.
	static const char *const names[];
	static const size_t nameCount;

	RemoteEvents(RecordingController &controller, EventSink sink);

private:
	void announceRunStarted(int32_t number, bool tiedToObs);
	void announceRunFinished(const RunReport &report);
	void announceClipSaved(const FinishedClip &clip);
	void announceMarker(const RunMarker &marker);
	void announceStateChanges(const DashboardSnapshot &snapshot);

	RecordingController &control;
	EventSink send;
	// What each dashboard entry's state was at the last snapshot.
	QHash<QString, TargetState> shownStates;
	// Holds the connections to the controller's signals, which end with it.
	QObject connections;
};
