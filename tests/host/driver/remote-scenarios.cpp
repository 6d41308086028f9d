// SPDX-License-Identifier: GPL-2.0-or-later
// A run driven from outside the dock, as a stream deck or a script drives it:
// through OBS's own obs-websocket server, on a loopback port with a password.
#include "run-steps.hpp"

#include "dock-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"
#include "websocket-client.hpp"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <obs.h>
#include <util/platform.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

using Client = std::shared_ptr<WebSocketClient>;
// obs-websocket's RequestBatchExecutionType::SerialFrame.
constexpr int serialFrame = 1;
using Check = std::function<void(const QJsonObject &answer)>;

// QJsonObject keeps its keys sorted, so two equal objects give the same text whatever order they
// were filled in. The options checks in targetOptionsRun compare objects this way.
QString compact(const QJsonObject &object)
{
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Calls a request, waits for its answer and hands it to `check`.
void ask(Scenario &s, const Client &client, const QString &id, const QString &type, const QJsonObject &data,
	 const Check &check)
{
	// The id ties the three stages together: it goes out with the request, tells when the answer
	// is in, and finds that answer again. The ids used on one client must therefore differ from
	// each other.
	s.act(QStringLiteral("call %1 (%2)").arg(type, id),
	      [client, id, type, data]() { client->call(id, type, data); });
	s.step(QStringLiteral("%1 is answered").arg(id), [client, id]() { return client->answered(id); }, 5000);
	s.act(QStringLiteral("read the answer to %1").arg(id), [&s, client, id, check]() {
		// This is about the transport alone. A request that Tandrel refuses still has to succeed
		// here, because the refusal travels inside the answer as "ok" and "error", which `check`
		// reads.
		s.check(QStringLiteral("obs-websocket carried %1 to Tandrel").arg(id), client->requestSucceeded(id));
		const QString shown = compact(client->answer(id));
		// Only the log is cut to 600 characters; the check gets the whole answer.
		s.saw(id, shown.left(600));
		check(client->answer(id));
	});
}

// Builds a check for ask() that wants "ok" to be true and shows the answer's "error" beside a
// failure. It holds the scenario by reference and the label by copy, so the scenario must outlive
// it.
Check expectOk(Scenario &s, const QString &what)
{
	return [&s, what](const QJsonObject &answer) {
		s.check(what, answer.value(QStringLiteral("ok")).toBool(),
			answer.value(QStringLiteral("error")).toString());
	};
}

// The counterpart of expectOk for a request that must be refused, with the exact error text.
Check expectError(Scenario &s, const QString &what, const QString &error)
{
	return [&s, what, error](const QJsonObject &answer) {
		// Compared with a real false rather than read with toBool(): an answer lacking "ok" would
		// read as false too, and would then pass for a refusal.
		s.check(what + QStringLiteral(": not ok"), answer.value(QStringLiteral("ok")) == QJsonValue(false));
		s.checkEqual(what + QStringLiteral(": the error"), answer.value(QStringLiteral("error")).toString(),
			     error);
	};
}

// Builds one entry of a "targets" list, or a "target", that picks its scene or source by name:
// "Stage" becomes {"name":"Stage"}.
QJsonObject named(const QString &name)
{
	return {{QStringLiteral("name"), name}};
}

// Gathers the data of the client's events of one type, in the order the client lists them. The
// list is empty while none has come, which the steps waiting for RunFinished rely on.
QJsonArray eventsOfType(const Client &client, const QString &type)
{
	QJsonArray found;
	for (const QJsonObject &event : client->events()) {
		if (event.value(QStringLiteral("eventType")).toString() == type)
			found.append(event.value(QStringLiteral("eventData")));
	}
	return found;
}

// Polls GetStatus until both targets record, as a control surface would.
void waitUntilBothRecord(Scenario &s, const Client &client)
{
	// The condition runs many times and must remember between passes which question it is on, so
	// this state is shared with the lambda instead of living on this function's stack.
	struct Poll {
		int number = 0;
		bool asked = false;
	};
	auto poll = std::make_shared<Poll>();
	s.step(
		QStringLiteral("the status says both targets record"),
		[client, poll]() {
			// Each round asks under a new id (status-0, status-1 and so on), so an earlier answer
			// is never taken for the current one.
			const QString id = QStringLiteral("status-%1").arg(poll->number);
			// The first pass of a round only sends the question; later passes look for the answer
			// without sending it again.
			if (!poll->asked) {
				client->call(id, QStringLiteral("GetStatus"));
				poll->asked = true;
				return false;
			}
			if (!client->answered(id))
				return false;
			const QJsonArray targets = client->answer(id).value(QStringLiteral("targets")).toArray();
			// The size is tested first because all_of is true for an empty list, which would end
			// the wait with no target at all.
			const bool recording =
				targets.size() == 2 &&
				std::all_of(targets.begin(), targets.end(), [](const QJsonValue &target) {
					return target.toObject().value(QStringLiteral("state")).toString() ==
					       QStringLiteral("recording");
				});
			// Done whatever the answer said: if a target is not recording yet, the next pass opens
			// a new round with a fresh question.
			poll->number++;
			poll->asked = false;
			return recording;
		},
		15000);
}

// The longest time between two of OBS's graphics ticks while it is
// attached: how long the graphics thread was held up.
struct TickGaps {
	// Zero stands for no tick seen yet. The fields are atomic because the graphics thread writes
	// them while the scenario reads them from another thread.
	std::atomic<int64_t> lastNs{0};
	std::atomic<int64_t> longestNs{0};
	std::atomic<int> count{0};

	// Static, so that it fits OBS's C callback; the TickGaps to fill comes in through `param`.
	static void onTick(void *param, float)
	{
		auto *gaps = static_cast<TickGaps *>(param);
		gaps->count++;
		const int64_t now = int64_t(os_gettime_ns());
		// Stores this tick's time and fetches the one before in a single move. Ticks at 10, 26 and
		// 59 ms give gaps of 16 and 33 ms, so longestNs ends at 33 ms. The first tick finds zero
		// and measures nothing.
		const int64_t last = gaps->lastNs.exchange(now);
		if (last != 0 && now - last > gaps->longestNs.load())
			gaps->longestNs.store(now - last);
	}
};

} // namespace

// Drives one run entirely through requests, and uses the dock only to confirm what it shows. The
// order matters: the refused, late and batched requests come while nothing has run yet, so "idle"
// and run number 0 prove that they started nothing. The requests refused during a run sit between
// the start and the stop. The port and the password come from the environment.
void remoteRun(Scenario &s)
{
	const int port = qEnvironmentVariableIntValue("TANDREL_WEBSOCKET_PORT");
	const QString password = qEnvironmentVariable("TANDREL_WEBSOCKET_PASSWORD");
	// The suffix makes this password differ from the real one whatever that is.
	const Client intruder = std::make_shared<WebSocketClient>(password + QStringLiteral("-wrong"));
	const Client client = std::make_shared<WebSocketClient>(password);
	openTheDock(s);

	// obs-websocket's own authentication stands before every request.
	s.act(QStringLiteral("connect with a wrong password"), [intruder, port]() { intruder->open(port); });
	s.step(QStringLiteral("the server closes the connection"), [intruder]() { return intruder->isClosed(); });
	s.act(QStringLiteral("the wrong password was refused"), [&s, intruder]() {
		s.saw(QStringLiteral("refusal"),
		      QStringLiteral("%1 %2").arg(intruder->closeCode()).arg(intruder->closeReason()));
		s.check(QStringLiteral("never identified"), !intruder->isIdentified());
		// WebSocketCloseCode::AuthenticationFailed
		s.check(QStringLiteral("closed for failed authentication"), intruder->closeCode() == 4009,
			QString::number(intruder->closeCode()));
	});
	s.act(QStringLiteral("connect with the password"), [client, port]() { client->open(port); });
	s.step(QStringLiteral("the server identifies the client"), [client]() { return client->isIdentified(); });

	// Later checks rest on these values: the pattern gives names such as Stage_001_01.mkv, and it
	// must still be in place after the malformed requests.
	ask(s, client, QStringLiteral("settings"), QStringLiteral("SetSettings"),
	    {{QStringLiteral("folder"), takesFolder()},
	     {QStringLiteral("fileType"), QStringLiteral("mkv")},
	     {QStringLiteral("pattern"), QStringLiteral("{source}_{session}_{clip}")}},
	    expectOk(s, QStringLiteral("the settings are taken")));
	// The dock's settings window shows what was set from afar.
	openSettings(s);
	s.act(QStringLiteral("read the settings window"), [&s]() {
		auto *folder = childWithAccessibleName<QLineEdit>(settingsWindow(), QStringLiteral("Output folder"));
		auto *pattern =
			childWithAccessibleName<QLineEdit>(settingsWindow(), QStringLiteral("Filename pattern"));
		auto *fileType =
			childWithAccessibleName<QComboBox>(settingsWindow(), QStringLiteral("Recording file type"));
		// A field that is not found reads as empty and fails its comparison.
		s.checkEqual(QStringLiteral("the window's folder"), folder ? folder->text() : QString(), takesFolder());
		s.checkEqual(QStringLiteral("the window's pattern"), pattern ? pattern->text() : QString(),
			     QStringLiteral("{source}_{session}_{clip}"));
		s.checkEqual(QStringLiteral("the window's file type"), fileType ? fileType->currentText() : QString(),
			     QStringLiteral("MKV"));
		QTest::keyClick(settingsWindow(), Qt::Key_Escape);
	});
	ask(s, client, QStringLiteral("add"), QStringLiteral("AddTargets"),
	    {{QStringLiteral("targets"),
	      QJsonArray{named(QStringLiteral("Stage")), named(QStringLiteral("Backdrop"))}}},
	    expectOk(s, QStringLiteral("the targets are added")));
	// The request's answer and the dock's display are separate things, so the dock gets its own
	// wait.
	s.step(QStringLiteral("the dock shows them"),
	       []() { return counterText(QStringLiteral("Selected")) == QStringLiteral("2 Selected"); });

	// Each malformed request gets its error, and changes nothing.
	struct Malformed {
		const char *id;
		const char *type;
		QJsonObject data;
		QString error;
	};
	// Some rows mix good and bad parts, to show that a request is refused whole. In "unknown-name"
	// the error names only "spare", so case counts, and "Spare" must not be added either:
	// waitUntilBothRecord later insists on exactly two targets. "follow-text" pairs a usable
	// pattern with a bad "follow", and the pattern must not stick.
	const std::vector<Malformed> malformed = {
		{"unknown-field",
		 "GetStatus",
		 {{QStringLiteral("verbose"), true}},
		 QStringLiteral("The request has no field \"verbose\".")},
		{"mode-number",
		 "StartIso",
		 {{QStringLiteral("mode"), 2}},
		 QStringLiteral("The field \"mode\" must be a string.")},
		{"targets-strings",
		 "AddTargets",
		 {{QStringLiteral("targets"), QJsonArray{QStringLiteral("Spare")}}},
		 QStringLiteral("The field \"targets\" must be a list of objects, each with either a \"uuid\" or a "
				"\"name\".")},
		{"targets-missing", "RemoveTargets", {}, QStringLiteral("The request lacks the field \"targets\".")},
		{"unknown-name",
		 "AddTargets",
		 {{QStringLiteral("targets"),
		   QJsonArray{named(QStringLiteral("Spare")), named(QStringLiteral("spare"))}}},
		 QStringLiteral("No scene or source has this uuid or name: spare")},
		{"huge-pattern",
		 "SetSettings",
		 {{QStringLiteral("pattern"), QString(200000, QLatin1Char('x'))}},
		 QStringLiteral("The field \"pattern\" is longer than 4096 characters.")},
		{"follow-text",
		 "SetSettings",
		 {{QStringLiteral("pattern"), QStringLiteral("{scene}")},
		  {QStringLiteral("follow"), QStringLiteral("yes")}},
		 QStringLiteral("The field \"follow\" must be true or false.")},
		{"relative-folder",
		 "SetSettings",
		 {{QStringLiteral("folder"), QStringLiteral("takes")}},
		 QStringLiteral("Choose an absolute path for the output folder.")},
	};
	// Each answer is awaited before the next request goes out. The row's id serves both as the
	// request's id and as the label of its checks.
	for (const Malformed &request : malformed)
		ask(s, client, QString::fromLatin1(request.id), QString::fromLatin1(request.type), request.data,
		    expectError(s, QString::fromLatin1(request.id), request.error));
	ask(s, client, QStringLiteral("settings-after"), QStringLiteral("GetSettings"), {},
	    [&s](const QJsonObject &answer) {
		    // Would show "{scene}" if "follow-text" had been applied in part, or a run of x's if
		    // "huge-pattern" had been.
		    s.checkEqual(QStringLiteral("the pattern is unchanged"),
				 answer.value(QStringLiteral("pattern")).toString(),
				 QStringLiteral("{source}_{session}_{clip}"));
		    // No accepted request in this scenario has set "follow", so true is the value it began
		    // with. A missing field reads as false and fails.
		    s.check(QStringLiteral("follow is unchanged"), answer.value(QStringLiteral("follow")).toBool());
	    });

	// A request OBS's user-interface thread cannot take within 2 seconds is
	// answered with an error and never carried out late.
	// The request leaves at once, while the thread that would take it is held.
	s.act(QStringLiteral("call StartIso (late-start), then keep OBS's user-interface thread busy for 3 seconds"),
	      [client]() {
		      client->call(QStringLiteral("late-start"), QStringLiteral("StartIso"));
		      // The sleep also stops this thread's event loop, which would otherwise send the
		      // data. Without the flush the request could leave only after the sleep, when the
		      // thread is free to take it.
		      client->flush();
		      // One second longer than the 2 seconds Tandrel waits, so the time limit passes while
		      // the thread is still held.
		      QThread::msleep(3000);
	      });
	s.step(QStringLiteral("late-start is answered"),
	       [client]() { return client->answered(QStringLiteral("late-start")); });
	s.act(QStringLiteral("read the answer to late-start"), [&s, client]() {
		s.saw(QStringLiteral("late-start"), compact(client->answer(QStringLiteral("late-start"))));
		// ask() cannot be used for this request, since the sleep has to follow the call within the
		// same action. The check it would have run is built and called on the spot instead.
		expectError(s, QStringLiteral("a start not taken in time"),
			    QStringLiteral("Tandrel did not answer within 2 seconds; the request was not carried "
					   "out."))(client->answer(QStringLiteral("late-start")));
	});
	// A start still queued for the user-interface thread would run once that thread is free, so
	// the status is asked only after it has had a second to do so.
	waitSeconds(s, QStringLiteral("give a late start its chance"), 1000);
	ask(s, client, QStringLiteral("after-late"), QStringLiteral("GetStatus"), {}, [&s](const QJsonObject &answer) {
		const QJsonObject run = answer.value(QStringLiteral("run")).toObject();
		s.checkEqual(QStringLiteral("nothing started late"), run.value(QStringLiteral("state")).toString(),
			     QStringLiteral("idle"));
		// The default of -1 makes a missing number fail; the usual default of 0 would pass.
		s.check(QStringLiteral("no run was counted"), run.value(QStringLiteral("number")).toInt(-1) == 0);
	});

	// A SerialFrame batch runs its requests on OBS's graphics thread, which
	// must never wait for the user-interface thread: each is refused at
	// once, and the graphics thread's frames go on while that thread is busy.
	auto ticks = std::make_shared<TickGaps>();
	s.act(QStringLiteral(
		      "send a SerialFrame batch (GetStatus, StartIso), then keep OBS's user-interface thread busy "
		      "for 3 seconds"),
	      [client, ticks]() {
		      // Attached before the batch leaves, so that the whole hold is measured. OBS keeps
		      // only the raw pointer, and the action that removes the callback holds a share of
		      // `ticks` too, which keeps it alive until then.
		      obs_add_tick_callback(TickGaps::onTick, ticks.get());
		      // Each request in the batch has its own id, so the two answers are awaited and read
		      // one by one, like those of single calls.
		      client->callBatch(QStringLiteral("frame-batch"),
					{{QStringLiteral("frame-status"), QStringLiteral("GetStatus")},
					 {QStringLiteral("frame-start"), QStringLiteral("StartIso")}},
					serialFrame);
		      client->flush();
		      QThread::msleep(3000);
	      });
	s.step(QStringLiteral("the batch is answered"), [client]() {
		return client->answered(QStringLiteral("frame-status")) &&
		       client->answered(QStringLiteral("frame-start"));
	});
	s.act(QStringLiteral("read the batch's answers"), [&s, client, ticks]() {
		// OBS finds the callback by function and pointer together, so both must be the ones given
		// when it was added. It goes before the figures are read, so that they no longer move.
		obs_remove_tick_callback(TickGaps::onTick, ticks.get());
		for (const QString &id : {QStringLiteral("frame-status"), QStringLiteral("frame-start")}) {
			s.saw(id, compact(client->answer(id)));
			expectError(s, id, QStringLiteral("Send this request outside a SerialFrame batch."))(
				client->answer(id));
		}
		// Up to now, too: a graphics thread still held has not ticked since.
		const int64_t sinceLast = int64_t(os_gettime_ns()) - ticks->lastNs.load();
		// Nanoseconds to whole milliseconds. With a longest recorded gap of 17 ms but no tick for
		// the last 2900 ms, the result is 2900, not 17. If no tick ever came, lastNs is still zero
		// and the gap is the whole clock value, which fails the limit below.
		const int64_t longestMs = std::max(ticks->longestNs.load(), sinceLast) / 1000000;
		s.saw(QStringLiteral("longest gap between two frames"),
		      QStringLiteral("%1 ms (%2 frames)").arg(longestMs).arg(ticks->count.load()));
		s.check(QStringLiteral("frames went on"), ticks->count.load() > 10);
		// The limit of 1000 ms lies well below both the 2 seconds a request may wait and the 3
		// seconds of the hold, so a graphics thread stuck for either would exceed it, while a few
		// slow frames do not.
		s.check(QStringLiteral("the graphics thread never waited for the user-interface thread"),
			longestMs < 1000, QString::number(longestMs));
	});
	ask(s, client, QStringLiteral("after-batch"), QStringLiteral("GetStatus"), {}, [&s](const QJsonObject &answer) {
		s.checkEqual(QStringLiteral("the batch's start was not carried out"),
			     answer.value(QStringLiteral("run")).toObject().value(QStringLiteral("state")).toString(),
			     QStringLiteral("idle"));
	});

	ask(s, client, QStringLiteral("start"), QStringLiteral("StartIso"),
	    {{QStringLiteral("mode"), QStringLiteral("iso")}}, expectOk(s, QStringLiteral("the run starts")));
	waitUntilBothRecord(s, client);
	waitSeconds(s, QStringLiteral("record a while"), 2500);
	ask(s, client, QStringLiteral("status"), QStringLiteral("GetStatus"), {}, [&s](const QJsonObject &answer) {
		const QJsonObject run = answer.value(QStringLiteral("run")).toObject();
		s.checkEqual(QStringLiteral("the run records"), run.value(QStringLiteral("state")).toString(),
			     QStringLiteral("recording"));
		// The default is true, so an answer without the field fails instead of passing as untied.
		s.check(QStringLiteral("the run is not tied to OBS"),
			!run.value(QStringLiteral("tiedToObs")).toBool(true));
		s.check(QStringLiteral("two record"), run.value(QStringLiteral("recording")).toInt() == 2);
		QStringList files;
		for (const QJsonValue &value : answer.value(QStringLiteral("targets")).toArray()) {
			const QJsonObject target = value.toObject();
			files.append(target.value(QStringLiteral("fileName")).toString());
			// Elapsed time is read in whole seconds. After a wait of 2.5 seconds, asking for 1
			// leaves room for rounding and for a target that began a little later.
			s.check(QStringLiteral("%1 has recorded for a second or more")
					.arg(target.value(QStringLiteral("name")).toString()),
				target.value(QStringLiteral("elapsedSeconds")).toInt() >= 1);
		}
		// Sorted, so that the order of the cards does not matter to the comparison.
		files.sort();
		s.checkEqual(QStringLiteral("the cards' files"), files.join(QStringLiteral(", ")),
			     QStringLiteral("Backdrop_001_01.mkv, Stage_001_01.mkv"));
	});
	// This and the next request need the run still going, so they must stay before StopIso.
	ask(s, client, QStringLiteral("start-again"), QStringLiteral("StartIso"), {},
	    expectError(s, QStringLiteral("a second start"), QStringLiteral("A recording is already running.")));
	ask(s, client, QStringLiteral("settings-running"), QStringLiteral("SetSettings"),
	    {{QStringLiteral("follow"), false}},
	    expectError(s, QStringLiteral("settings during the run"),
			QStringLiteral("Settings cannot change during a recording.")));

	ask(s, client, QStringLiteral("stop"), QStringLiteral("StopIso"), {},
	    expectOk(s, QStringLiteral("the run stops")));
	// The answer to StopIso does not carry the saved files; they come with this event, which gets
	// up to 20 seconds.
	s.step(
		QStringLiteral("RunFinished arrives"),
		[client]() { return !eventsOfType(client, QStringLiteral("RunFinished")).isEmpty(); }, 20000);
	s.act(QStringLiteral("the saved files are where RunFinished says"), [&s, client]() {
		// first() needs a list that is not empty, which the step before has waited for.
		const QJsonObject finished = eventsOfType(client, QStringLiteral("RunFinished")).first().toObject();
		s.saw(QStringLiteral("RunFinished"), compact(finished));
		// One shape for all a run produces: every list, even when empty,
		// and the take's timeline files.
		QStringList keys = finished.keys();
		keys.sort();
		// The whole list of names is compared, so an extra field fails just as a missing one does;
		// a new field has to be added here in its alphabetical place.
		s.checkEqual(QStringLiteral("RunFinished's fields"), keys.join(QStringLiteral(", ")),
			     QStringLiteral("failed, leftForRecovery, markers, number, saved, summary, timeline"));
		s.check(QStringLiteral("no failures"), finished.value(QStringLiteral("failed")).toArray().isEmpty());
		s.check(QStringLiteral("nothing left for recovery"),
			finished.value(QStringLiteral("leftForRecovery")).toArray().isEmpty());
		const QJsonObject timeline = finished.value(QStringLiteral("timeline")).toObject();
		// A kind missing from the object gives an empty path, which is no file, so the check
		// fails.
		for (const QString &kind : {QStringLiteral("otio"), QStringLiteral("edl")}) {
			const QString path = timeline.value(kind).toString();
			s.check(QStringLiteral("the timeline's %1 is in the takes folder").arg(kind),
				QFileInfo(path).isFile() && QFileInfo(path).absolutePath() == takesFolder(), path);
		}
		QStringList paths;
		for (const QJsonValue &saved : finished.value(QStringLiteral("saved")).toArray())
			paths.append(saved.toObject().value(QStringLiteral("path")).toString());
		// The order in which the files were saved is left open; sorted, Backdrop comes before
		// Stage.
		paths.sort();
		s.checkEqual(
			QStringLiteral("two saved files under their final names"), paths.join(QStringLiteral(", ")),
			QDir(takesFolder()).filePath(QStringLiteral("Backdrop_001_01.mkv")) + QStringLiteral(", ") +
				QDir(takesFolder()).filePath(QStringLiteral("Stage_001_01.mkv")));
		for (const QString &path : paths) {
			const QString streams = probe(path);
			s.saw(path, streams);
			// dirName() gives the last part of a path, here the file's name. Only the two ends of
			// the probe's text are tested, which leaves the picture size free.
			s.check(QStringLiteral("%1 is H.264 with AAC").arg(QDir(path).dirName()),
				streams.startsWith(QStringLiteral("h264 ")) && streams.endsWith(QStringLiteral("aac")),
				streams);
		}
		const QJsonArray started = eventsOfType(client, QStringLiteral("RunStarted"));
		// One start event, with the same number as the finished run, ties both events to a single
		// run.
		s.check(QStringLiteral("RunStarted came first"),
			started.size() == 1 && started.first().toObject().value(QStringLiteral("number")).toInt() ==
						       finished.value(QStringLiteral("number")).toInt());
	});
	// Each card's change is announced; the last one, to saved, follows the
	// run's end in the same pass.
	s.step(QStringLiteral("Stage's states went through recording to saved"), [client]() {
		// The states are listed in the order they were announced. States besides "recording" may
		// occur, but "saved" must be the last. This is a waiting step because that change may
		// still be on its way when RunFinished has been read.
		QStringList states;
		for (const QJsonValue &change : eventsOfType(client, QStringLiteral("TargetStateChanged"))) {
			const QJsonObject data = change.toObject();
			if (data.value(QStringLiteral("name")).toString() == QStringLiteral("Stage"))
				states.append(data.value(QStringLiteral("state")).toString());
		}
		return states.contains(QStringLiteral("recording")) && !states.isEmpty() &&
		       states.last() == QStringLiteral("saved");
	});
	s.step(QStringLiteral("the dock's status line agrees"),
	       []() { return statusReads(QStringLiteral("2 files saved.")); });
	s.act(QStringLiteral("the dock's button starts again"), [&s]() {
		// The label offers a start again, so the dock has followed a stop that was not clicked
		// there.
		s.checkEqual(QStringLiteral("the button"), startButton()->text(),
			     QStringLiteral("Start ISO recordings"));
	});
}

// A card's own options set from afar against a profile whose recording
// encoder is SVT-AV1 (OBS's Advanced output mode): Stage records x264 at
// its own bitrate with its own sound and OBS's track 1, each a titled
// stream; Backdrop keeps following the settings, so OBS's AV1 encoder.
void targetOptionsRun(Scenario &s)
{
	const int port = qEnvironmentVariableIntValue("TANDREL_WEBSOCKET_PORT");
	const Client client = std::make_shared<WebSocketClient>(qEnvironmentVariable("TANDREL_WEBSOCKET_PASSWORD"));
	openTheDock(s);
	s.act(QStringLiteral("connect with the password"), [client, port]() { client->open(port); });
	s.step(QStringLiteral("the server identifies the client"), [client]() { return client->isIdentified(); });

	// With "match_obs" the settings take OBS's recording encoder, so a card without options of its
	// own records with that one. Backdrop depends on this below.
	ask(s, client, QStringLiteral("settings"), QStringLiteral("SetSettings"),
	    {{QStringLiteral("folder"), takesFolder()},
	     {QStringLiteral("fileType"), QStringLiteral("mkv")},
	     {QStringLiteral("pattern"), QStringLiteral("{source}_{session}_{clip}")},
	     {QStringLiteral("videoEncoder"), QStringLiteral("match_obs")}},
	    [&s](const QJsonObject &answer) {
		    expectOk(s, QStringLiteral("the settings are taken"))(answer);
		    s.checkEqual(QStringLiteral("the settings' encoder"),
				 answer.value(QStringLiteral("videoEncoder")).toString(), QStringLiteral("match_obs"));
	    });
	ask(s, client, QStringLiteral("add"), QStringLiteral("AddTargets"),
	    {{QStringLiteral("targets"),
	      QJsonArray{named(QStringLiteral("Stage")), named(QStringLiteral("Backdrop"))}}},
	    expectOk(s, QStringLiteral("the targets are added")));

	// The order of "audioTracks" is the order of the audio streams in the file: the card's own
	// sound first, then OBS's track 1. The titles checked after the run follow it.
	const QJsonObject options = {
		{QStringLiteral("videoEncoder"), QStringLiteral("obs_x264")},
		{QStringLiteral("videoBitrate"), 3000},
		{QStringLiteral("audioTracks"),
		 QJsonArray{QJsonObject{{QStringLiteral("audio"), QStringLiteral("scene_or_source")}},
			    QJsonObject{{QStringLiteral("audio"), QStringLiteral("obs_track_1")}}}}};
	// Used for both the answer to the setting and the later reading, so the two must give back the
	// same options. The comparison is exact: a field that Tandrel added or left out would fail it.
	const auto hasOptions = [&s, options](const QString &what) -> Check {
		return [&s, options, what](const QJsonObject &answer) {
			expectOk(s, what)(answer);
			s.checkEqual(what + QStringLiteral(": the options"),
				     compact(answer.value(QStringLiteral("options")).toObject()), compact(options));
		};
	};
	ask(s, client, QStringLiteral("set-stage"), QStringLiteral("SetTargetOptions"),
	    {{QStringLiteral("target"), named(QStringLiteral("Stage"))}, {QStringLiteral("options"), options}},
	    hasOptions(QStringLiteral("Stage's options are taken")));
	ask(s, client, QStringLiteral("get-stage"), QStringLiteral("GetTargetOptions"),
	    {{QStringLiteral("target"), named(QStringLiteral("Stage"))}},
	    hasOptions(QStringLiteral("Stage's options read back")));
	ask(s, client, QStringLiteral("get-backdrop"), QStringLiteral("GetTargetOptions"),
	    {{QStringLiteral("target"), named(QStringLiteral("Backdrop"))}}, [&s](const QJsonObject &answer) {
		    expectOk(s, QStringLiteral("Backdrop's options read"))(answer);
		    // An empty object means that the card overrides nothing, so Stage's options have not
		    // spread to it.
		    s.checkEqual(QStringLiteral("Backdrop follows the settings"),
				 compact(answer.value(QStringLiteral("options")).toObject()), QStringLiteral("{}"));
	    });

	ask(s, client, QStringLiteral("start"), QStringLiteral("StartIso"),
	    {{QStringLiteral("mode"), QStringLiteral("iso")}}, expectOk(s, QStringLiteral("the run starts")));
	waitUntilBothRecord(s, client);
	waitSeconds(s, QStringLiteral("record a while"), 3000);
	ask(s, client, QStringLiteral("stop"), QStringLiteral("StopIso"), {},
	    expectOk(s, QStringLiteral("the run stops")));
	s.step(
		QStringLiteral("RunFinished arrives"),
		[client]() { return !eventsOfType(client, QStringLiteral("RunFinished")).isEmpty(); }, 30000);
	s.act(QStringLiteral("each file holds what its card asked for"), [&s, client]() {
		const QJsonObject finished = eventsOfType(client, QStringLiteral("RunFinished")).first().toObject();
		s.saw(QStringLiteral("RunFinished"), compact(finished));
		s.check(QStringLiteral("no failures"), finished.value(QStringLiteral("failed")).toArray().isEmpty());
		QStringList paths;
		for (const QJsonValue &saved : finished.value(QStringLiteral("saved")).toArray())
			paths.append(saved.toObject().value(QStringLiteral("path")).toString());
		paths.sort();
		const QString backdrop = QDir(takesFolder()).filePath(QStringLiteral("Backdrop_001_01.mkv"));
		const QString stage = QDir(takesFolder()).filePath(QStringLiteral("Stage_001_01.mkv"));
		s.checkEqual(QStringLiteral("two saved files"), paths.join(QStringLiteral(", ")),
			     backdrop + QStringLiteral(", ") + stage);

		const QString stageStreams = probe(stage);
		s.saw(QStringLiteral("Stage's streams"), stageStreams);
		// A text such as "h264 WxH, aac, aac" has two commas: one picture stream and exactly two
		// sound streams. The count is needed because a third AAC track would still satisfy both
		// ends.
		s.check(QStringLiteral("Stage is H.264 with two AAC tracks"),
			stageStreams.startsWith(QStringLiteral("h264 ")) &&
				stageStreams.endsWith(QStringLiteral(", aac, aac")) &&
				stageStreams.count(QLatin1Char(',')) == 2,
			stageStreams);
		s.checkEqual(QStringLiteral("Stage's audio titles"), audioTitles(stage).join(QStringLiteral(" | ")),
			     QStringLiteral("Stage | OBS track 1"));
		// Split into single words so that contains() compares whole settings: "bitrate=3000" does
		// not match "bitrate=30000", as a search in the full text would.
		const QStringList x264 = x264Options(stage).split(QLatin1Char(' '));
		s.saw(QStringLiteral("Stage's x264 settings"), x264.join(QLatin1Char(' ')));
		s.check(QStringLiteral("Stage's x264 keeps its own 3000 kbit/s"),
			x264.contains(QStringLiteral("rc=cbr")) && x264.contains(QStringLiteral("bitrate=3000")),
			x264.join(QLatin1Char(' ')));

		// Backdrop, a 640 x 360 colour source, at its own size.
		const QString backdropStreams = probe(backdrop);
		s.saw(QStringLiteral("Backdrop's streams"), backdropStreams);
		// Compared in full, size included: a scaled picture, another encoder or a second audio
		// track would each change this text.
		s.checkEqual(QStringLiteral("Backdrop is OBS's AV1 with one AAC track"), backdropStreams,
			     QStringLiteral("av1 640x360, aac"));
		s.checkEqual(QStringLiteral("Backdrop's audio title"),
			     audioTitles(backdrop).join(QStringLiteral(" | ")), QStringLiteral("Backdrop"));

		for (const QString &path : {stage, backdrop}) {
			const QString name = QFileInfo(path).fileName();
			const double seconds = probeSeconds(path);
			s.saw(QStringLiteral("%1's length").arg(name), QString::number(seconds));
			// The take was held for 3 seconds; half a second is allowed for the start and the
			// stop.
			s.check(QStringLiteral("%1 holds the take's 3 seconds").arg(name), seconds >= 2.5,
				QString::number(seconds));
			// A file can have the right streams and length and still hold damaged data, so it is
			// decoded as well; an empty text means that no error was reported.
			const QString errors = decodeErrors(path);
			s.check(QStringLiteral("%1 decodes to its end").arg(name), errors.isEmpty(), errors);
		}
	});
}
