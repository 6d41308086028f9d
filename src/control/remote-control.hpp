// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/target-state.hpp"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class RecordingController;
struct obs_data;
typedef struct obs_data obs_data_t;

// The requests and events control surfaces and scripts reach Tandrel with,
// through obs-websocket's vendor "tandrel". Requests are answered from the
// controller's own operations, so that a remote start or stop is refused
// with the texts the dock shows and does what the dock's buttons do. Every
// answer carries `ok`, and `error` when it is false; data of the wrong
// shape is refused whole, before anything changes.
//
// Runs on the controller's thread only; obs-websocket's threads reach it
// through callOnThreadOf. It may outlive the controller, and then only
// lets go of it.
class RemoteControl {
public:
	// The requests' names, as obs-websocket registers them.
	static const char *const requestTypes[];
	static const size_t requestTypeCount;

	explicit RemoteControl(RecordingController &controller);
	~RemoteControl();
	RemoteControl(const RemoteControl &) = delete;
	RemoteControl &operator=(const RemoteControl &) = delete;

	// Answers the request `type` with its data (may be null) into `response`.
	void answer(const QString &type, obs_data_t *request, obs_data_t *response);

	// Sends an event with its data; obs-websocket's emitter, or a test's.
	std::function<void(const char *name, obs_data_t *data)> emitEvent = [](const char *, obs_data_t *) {
	};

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

	void writeStatus(obs_data_t *response);
	void announceRunStarted();
	void announceRunFinished();
	void announceStateChanges();

	// A clip the run saved, or one that failed and where it was left.
	struct FinishedClip {
		QString uuid;
		QString name;
		QString path;
		QString error;
		bool saved = false;
	};

	RecordingController &control;
	// The controller goes with the dock, which OBS may free first.
	QPointer<QObject> controlAlive;
	// The run's finished clips so far, for its RunFinished.
	QList<FinishedClip> finishedClips;
	// What each dashboard entry's state was at the last render.
	QHash<QString, TargetState> shownStates;
};

// Runs `work` on `context`'s thread and waits up to `timeoutMs` for it. Work
// not begun by then is cancelled and never runs, so a late request is never
// carried out; work already running is waited for. False when the work did
// not run (timed out, or `context` is gone or going).
bool callOnThreadOf(QObject *context, const std::function<void()> &work, int timeoutMs);
