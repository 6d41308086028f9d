// SPDX-License-Identifier: GPL-2.0-or-later
// The requests of control surfaces and scripts against the controller on the
// played host: what they change, what they refuse and with which text, the
// events a run sends, and the hand-off that never carries out a late request.
#include "controller-table.hpp"
#include "control/remote/remote-control.hpp"
#include "control/saved-state.hpp"
#include "control/remote/remote-ids.hpp"
#include "files/take-plan.hpp"
#include "files/take-timeline.hpp"
#include "plugin/ui-thread-handoff.hpp"

#include <obs.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

struct Event {
	QString name;
	QJsonObject data;
};

QJsonObject toJson(obs_data_t *data)
{
	return QJsonDocument::fromJson(QByteArray(obs_data_get_json(data))).object();
}

// A controller on the played host with its remote, and every event it sent.
struct Remote {
	Table t;
	RemoteRequests remote{t.controller};
	std::vector<Event> events;
	RemoteEvents announcements{t.controller, [this](const char *name, obs_data_t *data) {
					   events.push_back({QString::fromUtf8(name), toJson(data)});
				   }};
	int settingsShown = 0;

	Remote()
	{
		QObject::connect(&t.controller, &RecordingController::settingsChanged, [this]() { settingsShown++; });
	}
	QJsonObject ask(const char *type, const QByteArray &json = "{}")
	{
		OBSDataAutoRelease request = obs_data_create_from_json(json.constData());
		OBSDataAutoRelease response = obs_data_create();
		remote.answer(QString::fromUtf8(type), request, response);
		return toJson(response);
	}
	std::vector<Event> eventsNamed(const QString &name) const
	{
		std::vector<Event> named;
		std::copy_if(events.cbegin(), events.cend(), std::back_inserter(named),
			     [&name](const Event &event) { return event.name == name; });
		return named;
	}
};

QJsonObject targetNamed(const QJsonObject &status, const QString &name)
{
	for (const QJsonValue &target : status.value(QStringLiteral("targets")).toArray()) {
		if (target.toObject().value(QStringLiteral("name")).toString() == name)
			return target.toObject();
	}
	return {};
}

// The targets a refusal names as matching nothing.
QStringList unknownOf(const QJsonObject &response)
{
	QStringList targets;
	for (const QJsonValue &entry : response.value(QStringLiteral("unknown")).toArray())
		targets.append(entry.toObject().value(QStringLiteral("target")).toString());
	return targets;
}

QString errorOf(const QJsonObject &response)
{
	return response.value(QStringLiteral("error")).toString();
}

// The README's section on remote control, from its heading to the next.
QString readmeRemoteSection()
{
	QFile file(QStringLiteral(TANDREL_README));
	if (!file.open(QIODevice::ReadOnly))
		return {};
	const QString text = QString::fromUtf8(file.readAll());
	const qsizetype start = text.indexOf(QStringLiteral("\n## Control from stream decks and scripts\n"));
	if (start < 0)
		return {};
	const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
	return text.mid(start, end < 0 ? -1 : end - start);
}

// The names a README list gives in bold code (**`Name`**), in the part of
// `section` from the line starting `from` to the one starting `to`.
QStringList boldNamesBetween(const QString &section, const QString &from, const QString &to)
{
	const qsizetype start = section.indexOf(QStringLiteral("\n") + from);
	const qsizetype end = to.isEmpty() ? section.size() : section.indexOf(QStringLiteral("\n") + to, start + 1);
	if (start < 0 || end < 0)
		return {};
	QStringList names;
	static const QRegularExpression bold(QStringLiteral("\\*\\*`(\\w+)`\\*\\*"));
	for (const QRegularExpressionMatch &match : bold.globalMatch(section.mid(start, end - start)))
		names.append(match.captured(1));
	names.sort();
	return names;
}

QString compactJson(const QJsonObject &object)
{
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QStringList keysOf(const QJsonObject &object)
{
	QStringList keys = object.keys();
	keys.sort();
	return keys;
}

// RunFinished has one shape for everything a run produces: each list is
// always there, each entry has exactly its fields, and `timeline` holds
// either its files or the reason they are missing.
void checkRunFinishedShape(const QJsonObject &finished)
{
	QStringList expected = {QStringLiteral("failed"), QStringLiteral("leftForRecovery"), QStringLiteral("markers"),
				QStringLiteral("number"), QStringLiteral("saved"),           QStringLiteral("summary")};
	if (finished.contains(QStringLiteral("timeline")))
		expected.append(QStringLiteral("timeline"));
	expected.sort();
	QCOMPARE(keysOf(finished), expected);
	const std::vector<std::pair<QString, QStringList>> lists = {
		{QStringLiteral("saved"),
		 {QStringLiteral("frames"), QStringLiteral("name"), QStringLiteral("path"),
		  QStringLiteral("skippedFrames"), QStringLiteral("uuid")}},
		{QStringLiteral("failed"),
		 {QStringLiteral("error"), QStringLiteral("name"), QStringLiteral("uuid"),
		  QStringLiteral("workingPath")}},
		{QStringLiteral("leftForRecovery"),
		 {QStringLiteral("name"), QStringLiteral("uuid"), QStringLiteral("workingPath")}},
		{QStringLiteral("markers"),
		 {QStringLiteral("name"), QStringLiteral("seconds"), QStringLiteral("timecode")}}};
	for (const auto &[list, fields] : lists) {
		QVERIFY2(finished.value(list).isArray(), qPrintable(list));
		for (const QJsonValue &entry : finished.value(list).toArray())
			QCOMPARE(keysOf(entry.toObject()), fields);
	}
	if (!finished.contains(QStringLiteral("timeline")))
		return;
	const QStringList timeline = keysOf(finished.value(QStringLiteral("timeline")).toObject());
	QVERIFY2(timeline == QStringList{QStringLiteral("error")} ||
			 timeline == (QStringList{QStringLiteral("edl"), QStringLiteral("otio")}) ||
			 timeline == QStringList{QStringLiteral("edl")},
		 qPrintable(timeline.join(QLatin1Char(','))));
}

// The one RunFinished a run sends, once its timeline is written.
QJsonObject awaitRunFinished(const Remote &r)
{
	if (!QTest::qWaitFor([&r]() { return !r.eventsNamed(QStringLiteral("RunFinished")).empty(); }, 5000))
		return {};
	const std::vector<Event> finished = r.eventsNamed(QStringLiteral("RunFinished"));
	return finished.size() == 1 ? finished[0].data
				    : QJsonObject{{QStringLiteral("announced"), int(finished.size())}};
}

template <typename Strings> QStringList sortedNames(const Strings &registered, size_t count)
{
	QStringList names;
	for (size_t i = 0; i < count; i++)
		names.append(QString::fromLatin1(registered[i]));
	names.sort();
	return names;
}

} // namespace

class TestRemoteControl : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void runFromAddToFinishedFiles();
	void refusalsSayWhatTheDockSays_data();
	void refusalsSayWhatTheDockSays();
	void malformedRequestsChangeNothing_data();
	void malformedRequestsChangeNothing();
	void settingsAreTakenWholeAndShown();
	void bothStartsObsAndPausesWithIt();
	void everyClipOfARestartedTargetIsAnnounced();
	void runEndedByObsIsAnnounced_data();
	void runEndedByObsIsAnnounced();
	void switchBetweenRunsAnnouncesNothing();
	void lateSaveIsAnnouncedAsClipSaved();
	void failedTimelineIsReported();
	void lateWorkIsNeverDone();
	void markersReachEveryFileAndTheRunsEnd();
	void targetOptionsRefusedWhole_data();
	void targetOptionsRefusedWhole();
	void givenOptionsReplaceTheCardsOwn();
	void anEncoderKeptFromAnotherMachineStays();
	void theReadmeListsWhatIsRegistered();
};

// Targets added by name and by uuid, a run started and stopped remotely: the
// status while recording, the events, and the run's end with one file saved
// and one that could not be moved into place, named where it was left.
void TestRemoteControl::runFromAddToFinishedFiles()
{
	Remote r;
	r.t.changeSettings([](PluginSettings &settings) {
		settings.pattern = QStringLiteral("{source}_{session}");
		settings.fileType = FileType::Mkv;
	});
	const QJsonObject added = r.ask("AddTargets", R"({"targets": [{"name": "Stage"}, {"uuid": "u-cam"}]})");
	QVERIFY2(added.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(added)));
	QCOMPARE(r.t.controller.selectedUuids(), (QSet<QString>{stageUuid, camUuid}));

	const QJsonObject idle = r.ask("GetStatus");
	QCOMPARE(idle.value(QStringLiteral("run")).toObject().value(QStringLiteral("state")).toString(),
		 QStringLiteral("idle"));
	QCOMPARE(targetNamed(idle, QStringLiteral("Stage")).value(QStringLiteral("fileName")).toString(),
		 QStringLiteral("Stage_001.mkv"));
	QCOMPARE(targetNamed(idle, QStringLiteral("Cam")).value(QStringLiteral("state")).toString(),
		 QStringLiteral("selected"));

	const QJsonObject started = r.ask("StartIso");
	QVERIFY2(started.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(started)));
	QVERIFY(r.t.controller.run().isRecording());
	QVERIFY(!r.t.controller.run().isTiedToObs());
	QCOMPARE(r.eventsNamed(QStringLiteral("RunStarted")).size(), size_t(1));
	QCOMPARE(r.eventsNamed(QStringLiteral("RunStarted"))[0].data.value(QStringLiteral("targets")).toArray().size(),
		 2);

	// A clip that has written video reads "recording"; the status says so
	// with the run's counters, and only changes are announced.
	r.t.clip(stageUuid).lastVideoPacketTime = r.t.host.clock;
	r.t.clip(camUuid).lastVideoPacketTime = r.t.host.clock;
	r.events.clear();
	r.t.pass();
	r.t.pass();
	QCOMPARE(r.eventsNamed(QStringLiteral("TargetStateChanged")).size(), size_t(2));
	const QJsonObject change = r.eventsNamed(QStringLiteral("TargetStateChanged"))[0].data;
	QCOMPARE(change.value(QStringLiteral("state")).toString(), QStringLiteral("recording"));
	QCOMPARE(change.value(QStringLiteral("previousState")).toString(), QStringLiteral("starting"));
	const QJsonObject status = r.ask("GetStatus");
	const QJsonObject run = status.value(QStringLiteral("run")).toObject();
	QCOMPARE(run.value(QStringLiteral("state")).toString(), QStringLiteral("recording"));
	QCOMPARE(run.value(QStringLiteral("number")).toInt(), 1);
	QCOMPARE(run.value(QStringLiteral("recording")).toInt(), 2);
	QCOMPARE(run.value(QStringLiteral("selected")).toInt(), 2);
	const QJsonObject stage = targetNamed(status, QStringLiteral("Stage"));
	QCOMPARE(stage.value(QStringLiteral("uuid")).toString(), stageUuid);
	QVERIFY(stage.value(QStringLiteral("isScene")).toBool());
	QCOMPARE(stage.value(QStringLiteral("fileName")).toString(), QStringLiteral("u-stage.mkv"));

	const QString moveError = QStringLiteral("Could not save the recording under its name: gone");
	r.t.clip(camUuid).moveError = moveError;
	const QString camWorkingFile = r.t.clip(camUuid).workingFile;
	r.t.clip(stageUuid).skipped = 12;
	r.t.clip(stageUuid).frames = 900;
	const QJsonObject stopped = r.ask("StopIso");
	QVERIFY2(stopped.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(stopped)));
	QCOMPARE(stopped.value(QStringLiteral("run")).toObject().value(QStringLiteral("state")).toString(),
		 QStringLiteral("finishing"));
	r.t.pass();
	QVERIFY(r.t.controller.run().isIdle());

	const QJsonObject finished = awaitRunFinished(r);
	checkRunFinishedShape(finished);
	const QJsonArray saved = finished.value(QStringLiteral("saved")).toArray();
	QCOMPARE(saved.size(), 1);
	QCOMPARE(saved[0].toObject().value(QStringLiteral("path")).toString(),
		 QDir::toNativeSeparators(r.t.folder.path() + QStringLiteral("/u-stage.mkv")));
	QCOMPARE(saved[0].toObject().value(QStringLiteral("skippedFrames")).toInt(-1), 12);
	QCOMPARE(saved[0].toObject().value(QStringLiteral("frames")).toInt(-1), 900);
	const QJsonArray failed = finished.value(QStringLiteral("failed")).toArray();
	QCOMPARE(failed.size(), 1);
	QCOMPARE(failed[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Cam"));
	QCOMPARE(failed[0].toObject().value(QStringLiteral("error")).toString(), moveError);
	QCOMPARE(failed[0].toObject().value(QStringLiteral("workingPath")).toString(),
		 QDir::toNativeSeparators(camWorkingFile));
	QCOMPARE(finished.value(QStringLiteral("summary")).toString(), QStringLiteral("1 file saved."));
	QVERIFY(finished.value(QStringLiteral("leftForRecovery")).toArray().isEmpty());
	// The take's timeline, written before the run was announced.
	const QJsonObject timeline = finished.value(QStringLiteral("timeline")).toObject();
	const QString edl = QDir::fromNativeSeparators(timeline.value(QStringLiteral("edl")).toString());
	QCOMPARE(edl, r.t.folder.filePath(takeName(1, r.t.controller.runStartedAt()) + QStringLiteral(".edl")));
	QVERIFY(QFileInfo(edl).isFile());
	if (timeline.contains(QStringLiteral("otio")))
		QVERIFY(QFileInfo(QDir::fromNativeSeparators(timeline.value(QStringLiteral("otio")).toString()))
				.isFile());
	QCOMPARE(targetNamed(r.ask("GetStatus"), QStringLiteral("Cam")).value(QStringLiteral("state")).toString(),
		 QStringLiteral("needs_attention"));

	// Off the dashboard by name; the card that needed attention goes too.
	const QJsonObject removed = r.ask("RemoveTargets", R"({"targets": [{"name": "Cam"}, {"name": "Stage"}]})");
	QVERIFY2(removed.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(removed)));
	QVERIFY(removed.value(QStringLiteral("targets")).toArray().isEmpty());
}

// Each state in which the dock refuses, or offers no such command, and the
// text the request is refused with.
enum class Setup { NotLoaded, Nothing, RelativeFolder, Recording, Finishing, ObsRecording, PausedWithObs };

void TestRemoteControl::refusalsSayWhatTheDockSays_data()
{
	QTest::addColumn<int>("setup");
	QTest::addColumn<QByteArray>("type");
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<QString>("error");

	const QString running = QStringLiteral("A recording is already running.");
	const QString finishing = QStringLiteral("Recordings are still being finished.");
	const QString locked = QStringLiteral("Settings cannot change during a recording.");
	QTest::newRow("collection not loaded") << int(Setup::NotLoaded) << QByteArray("StartIso") << QByteArray("{}")
					       << QStringLiteral("The scene collection is not loaded yet.");
	QTest::newRow("nothing selected") << int(Setup::Nothing) << QByteArray("StartIso") << QByteArray("{}")
					  << QStringLiteral("Use + Add to select a scene or source.");
	QTest::newRow("output folder unusable")
		<< int(Setup::RelativeFolder) << QByteArray("StartIso") << QByteArray("{}")
		<< QStringLiteral("Choose an absolute path for the output folder.");
	QTest::newRow("start while recording")
		<< int(Setup::Recording) << QByteArray("StartIso") << QByteArray("{}") << running;
	QTest::newRow("start while finishing")
		<< int(Setup::Finishing) << QByteArray("StartIso") << QByteArray(R"({"mode": "both"})") << finishing;
	QTest::newRow("both while OBS records")
		<< int(Setup::ObsRecording) << QByteArray("StartIso") << QByteArray(R"({"mode": "both"})")
		<< QStringLiteral("The main OBS recording is already running; only the mode \"iso\" can start now.");
	QTest::newRow("stop with nothing running") << int(Setup::Nothing) << QByteArray("StopIso") << QByteArray("{}")
						   << QStringLiteral("No ISO recording is running.");
	QTest::newRow("stop while finishing")
		<< int(Setup::Finishing) << QByteArray("StopIso") << QByteArray("{}") << finishing;
	QTest::newRow("settings while recording")
		<< int(Setup::Recording) << QByteArray("SetSettings") << QByteArray(R"({"follow": false})") << locked;
	QTest::newRow("settings while finishing")
		<< int(Setup::Finishing) << QByteArray("SetSettings") << QByteArray(R"({"pattern": "x"})") << locked;
	QTest::newRow("remove what is not on the dashboard")
		<< int(Setup::Nothing) << QByteArray("RemoveTargets") << QByteArray(R"({"targets": [{"name": "Cam"}]})")
		<< QStringLiteral("Not on the dashboard: Cam");
	const QString notRecording = QStringLiteral("No ISO recording is running.");
	QTest::newRow("marker with nothing running")
		<< int(Setup::Nothing) << QByteArray("AddMarker") << QByteArray("{}") << notRecording;
	QTest::newRow("marker while finishing") << int(Setup::Finishing) << QByteArray("AddMarker")
						<< QByteArray(R"({"name": "Late"})") << notRecording;
	QTest::newRow("marker while paused") << int(Setup::PausedWithObs) << QByteArray("AddMarker") << QByteArray("{}")
					     << QStringLiteral("ISO recordings are paused.");
}

void TestRemoteControl::refusalsSayWhatTheDockSays()
{
	QFETCH(int, setup);
	QFETCH(QByteArray, type);
	QFETCH(QByteArray, json);
	QFETCH(QString, error);

	Remote r;
	const Setup chosen = Setup(setup);
	if (chosen != Setup::Nothing)
		r.t.select(stageUuid);
	if (chosen == Setup::RelativeFolder)
		r.t.changeSettings([](PluginSettings &settings) { settings.folder = QStringLiteral("takes"); });
	if (chosen == Setup::ObsRecording)
		r.t.host.obsRecording = true;
	// A clip that has not stopped keeps its run finishing.
	r.t.host.clipsStopWhenAsked = false;
	if (chosen == Setup::Recording || chosen == Setup::Finishing)
		r.t.controller.start(StartMode::IsoOnly);
	if (chosen == Setup::Finishing)
		r.t.controller.stop();
	if (chosen == Setup::PausedWithObs) {
		r.t.host.obsRecording = true;
		r.t.controller.start(StartMode::FollowObs);
		r.t.host.obsPaused = true;
		r.t.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_PAUSED);
	}
	if (chosen == Setup::NotLoaded)
		r.t.controller.setLoaded(false);
	const RunPhase phaseBefore = r.t.controller.run().phase();
	const PluginSettings settingsBefore = r.t.controller.settings();

	const QJsonObject response = r.ask(type.constData(), json);
	QCOMPARE(response.value(QStringLiteral("ok")).toBool(true), false);
	QCOMPARE(errorOf(response), error);
	if (type == "RemoveTargets")
		QCOMPARE(unknownOf(response), QStringList{QStringLiteral("Cam")});
	QCOMPARE(r.t.controller.run().phase(), phaseBefore);
	QVERIFY(r.t.controller.settings() == settingsBefore);
	QCOMPARE(r.t.host.obsStarts, 0);
	// A refused marker reaches no file.
	if (r.t.hasClip(stageUuid))
		QVERIFY(r.t.clip(stageUuid).chapters.isEmpty());
	QVERIFY(r.t.host.obsChapters.isEmpty());
	QVERIFY(r.eventsNamed(QStringLiteral("MarkerAdded")).empty());
}

void TestRemoteControl::malformedRequestsChangeNothing_data()
{
	QTest::addColumn<QByteArray>("type");
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<QString>("error");

	const QString notList = QStringLiteral(
		"The field \"targets\" must be a list of objects, each with either a \"uuid\" or a \"name\".");
	QTest::newRow("unknown field") << QByteArray("GetStatus") << QByteArray(R"({"verbose": true})")
				       << QStringLiteral("The request has no field \"verbose\".");
	// Found by fuzz-remote-requests: the field's name came back whole.
	QTest::newRow("unknown field with a huge name")
		<< QByteArray("StopIso") << "{\"" + QByteArray(100000, 'f') + "\": 1}"
		<< QStringLiteral("The request has no field \"%1…\".").arg(QString(64, QLatin1Char('f')));
	QTest::newRow("mode not a string") << QByteArray("StartIso") << QByteArray(R"({"mode": 1})")
					   << QStringLiteral("The field \"mode\" must be a string.");
	QTest::newRow("mode unknown") << QByteArray("StartIso") << QByteArray(R"({"mode": "all"})")
				      << QStringLiteral("The field \"mode\" must be one of: iso, both.");
	QTest::newRow("targets missing") << QByteArray("AddTargets") << QByteArray("{}")
					 << QStringLiteral("The request lacks the field \"targets\".");
	QTest::newRow("targets a string")
		<< QByteArray("AddTargets") << QByteArray(R"({"targets": "Stage"})") << notList;
	// What obs-websocket makes of a list of plain strings: an empty list.
	QTest::newRow("targets as strings")
		<< QByteArray("AddTargets") << QByteArray(R"({"targets": ["Stage"]})") << notList;
	QTest::newRow("target with both keys")
		<< QByteArray("AddTargets") << QByteArray(R"({"targets": [{"name": "Stage", "uuid": "u-stage"}]})")
		<< notList;
	QTest::newRow("target name a number")
		<< QByteArray("RemoveTargets") << QByteArray(R"({"targets": [{"name": 5}]})")
		<< QStringLiteral("The field \"name\" must be a string.");
	QTest::newRow("one unknown name among known")
		<< QByteArray("AddTargets") << QByteArray(R"({"targets": [{"name": "Stage"}, {"name": "stage"}]})")
		<< QStringLiteral("No scene or source has this uuid or name: stage");
	QByteArray many = "{\"targets\": [";
	for (int i = 0; i < 1001; i++)
		many += QByteArray(i == 0 ? "" : ",") + "{\"name\": \"Stage\"}";
	QTest::newRow("too many targets") << QByteArray("AddTargets") << many + "]}"
					  << QStringLiteral("The field \"targets\" lists more than 1000 targets.");
	QTest::newRow("follow not a flag")
		<< QByteArray("SetSettings") << QByteArray(R"({"pattern": "{source}", "follow": "yes"})")
		<< QStringLiteral("The field \"follow\" must be true or false.");
	QTest::newRow("file type unknown")
		<< QByteArray("SetSettings") << QByteArray(R"({"audio": "silent", "fileType": "avi"})")
		<< QStringLiteral("The field \"fileType\" must be one of: mkv, mp4_fragmented, mov_fragmented, "
				  "mp4_hybrid, mov_hybrid, mp4, mov, flv, mpegts, hls, match_obs.");
	QTest::newRow("video encoder this machine lacks")
		<< QByteArray("SetSettings") << QByteArray(R"({"pattern": "{scene}", "videoEncoder": "obs_qsv11_av1"})")
		<< QStringLiteral("No video encoder with this id: obs_qsv11_av1");
	QTest::newRow("video encoder not text") << QByteArray("SetSettings") << QByteArray(R"({"videoEncoder": 264})")
						<< QStringLiteral("The field \"videoEncoder\" must be a string.");
	QTest::newRow("huge pattern") << QByteArray("SetSettings")
				      << "{\"pattern\": \"" + QByteArray(100000, 'x') + "\"}"
				      << QStringLiteral("The field \"pattern\" is longer than 4096 characters.");
	QTest::newRow("marker name not a string") << QByteArray("AddMarker") << QByteArray(R"({"name": 5})")
						  << QStringLiteral("The field \"name\" must be a string.");
	QTest::newRow("marker with an unknown field") << QByteArray("AddMarker") << QByteArray(R"({"label": "Goal"})")
						      << QStringLiteral("The request has no field \"label\".");
	QTest::newRow("marker name too long")
		<< QByteArray("AddMarker") << "{\"name\": \"" + QByteArray(257, 'x') + "\"}"
		<< QStringLiteral("A marker's name is at most 256 characters long.");
	QTest::newRow("relative folder with a pattern")
		<< QByteArray("SetSettings") << QByteArray(R"({"pattern": "{scene}", "folder": "takes/today"})")
		<< QStringLiteral("Choose an absolute path for the output folder.");
}

void TestRemoteControl::malformedRequestsChangeNothing()
{
	QFETCH(QByteArray, type);
	QFETCH(QByteArray, json);
	QFETCH(QString, error);

	Remote r;
	r.t.select(camUuid);
	const PluginSettings settingsBefore = r.t.controller.settings();
	const QSet<QString> selectionBefore = r.t.controller.selectedUuids();
	const int savesBefore = r.t.host.saves;
	r.settingsShown = 0;

	const QJsonObject response = r.ask(type.constData(), json);
	QCOMPARE(response.value(QStringLiteral("ok")).toBool(true), false);
	QCOMPARE(errorOf(response), error);
	if (error.startsWith(QStringLiteral("No scene or source")))
		QCOMPARE(unknownOf(response), QStringList{QStringLiteral("stage")});
	QVERIFY(r.t.controller.run().isIdle());
	QVERIFY(r.t.controller.settings() == settingsBefore);
	QCOMPARE(r.t.controller.selectedUuids(), selectionBefore);
	QCOMPARE(r.settingsShown, 0);
	QCOMPARE(r.t.host.saves, savesBefore);
}

// A valid change is taken whole, shown in the view's controls, saved with
// the collection and read back; a new folder is made as a start would.
void TestRemoteControl::settingsAreTakenWholeAndShown()
{
	Remote r;
	r.settingsShown = 0;
	const QString folder = r.t.folder.path() + QStringLiteral("/new/takes");
	OBSDataAutoRelease request = obs_data_create();
	obs_data_set_string(request, "pattern", "{scene}_{clip}");
	obs_data_set_string(request, "fileType", "hls");
	obs_data_set_string(request, "audio", "obs_track_1");
	obs_data_set_string(request, "videoEncoder", "obs_x264");
	obs_data_set_bool(request, "follow", false);
	obs_data_set_string(request, "folder", folder.toUtf8().constData());
	OBSDataAutoRelease response = obs_data_create();
	r.remote.answer(QStringLiteral("SetSettings"), request, response);
	QVERIFY2(obs_data_get_bool(response, "ok"), obs_data_get_string(response, "error"));

	const PluginSettings &taken = r.t.controller.settings();
	QCOMPARE(taken.pattern, QStringLiteral("{scene}_{clip}"));
	QCOMPARE(taken.fileType, FileType::Hls);
	QCOMPARE(taken.audio, AudioMode::ObsTrack1);
	QVERIFY(taken.encoder == EncoderChoice::SoftwareX264);
	QCOMPARE(taken.follow, false);
	QCOMPARE(taken.folder, folder);
	QVERIFY(QDir(folder).exists());
	QCOMPARE(r.settingsShown, 1);
	QCOMPARE(r.t.host.saves, 1);

	const QJsonObject read = r.ask("GetSettings");
	QCOMPARE(read.value(QStringLiteral("pattern")).toString(), QStringLiteral("{scene}_{clip}"));
	QCOMPARE(read.value(QStringLiteral("fileType")).toString(), QStringLiteral("hls"));
	QCOMPARE(read.value(QStringLiteral("audio")).toString(), QStringLiteral("obs_track_1"));
	QCOMPARE(read.value(QStringLiteral("videoEncoder")).toString(), QStringLiteral("obs_x264"));
	QCOMPARE(read.value(QStringLiteral("follow")).toBool(true), false);

	// "match_obs" goes back to OBS's recording encoder.
	const QJsonObject matched = r.ask("SetSettings", R"({"videoEncoder": "match_obs"})");
	QCOMPARE(matched.value(QStringLiteral("videoEncoder")).toString(), QStringLiteral("match_obs"));
	QVERIFY(r.t.controller.settings().encoder.followsObs());
	QCOMPARE(read.value(QStringLiteral("folder")).toString(), QDir::toNativeSeparators(folder));
}

// "both" starts OBS's recording too, and the run then pauses with it: the
// run and its cards say "paused".
void TestRemoteControl::bothStartsObsAndPausesWithIt()
{
	Remote r;
	r.t.select(camUuid);
	const QJsonObject started = r.ask("StartIso", R"({"mode": "both"})");
	QVERIFY2(started.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(started)));
	QCOMPARE(r.t.host.obsStarts, 1);
	QVERIFY(started.value(QStringLiteral("run")).toObject().value(QStringLiteral("tiedToObs")).toBool());
	QVERIFY(r.eventsNamed(QStringLiteral("RunStarted"))[0].data.value(QStringLiteral("tiedToObs")).toBool());

	r.t.host.obsRecording = true;
	r.t.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_PAUSED);
	const QJsonObject paused = r.ask("GetStatus");
	QCOMPARE(paused.value(QStringLiteral("run")).toObject().value(QStringLiteral("state")).toString(),
		 QStringLiteral("paused"));
	QCOMPARE(targetNamed(paused, QStringLiteral("Cam")).value(QStringLiteral("state")).toString(),
		 QStringLiteral("paused"));
	QCOMPARE(r.eventsNamed(QStringLiteral("TargetStateChanged"))
			 .back()
			 .data.value(QStringLiteral("state"))
			 .toString(),
		 QStringLiteral("paused"));
}

// A source that changes size mid-run is recorded in two clips: both saved
// files are in RunFinished, not only the target's last.
void TestRemoteControl::everyClipOfARestartedTargetIsAnnounced()
{
	Remote r;
	r.t.select(camUuid);
	r.t.controller.start(StartMode::IsoOnly);
	r.t.clip(camUuid).finalPath = r.t.folder.path() + QStringLiteral("/Cam_01.mkv");
	r.t.clip(camUuid).sizeChanged = true;
	r.t.pass(); // the first clip stops and is saved; the second waits for the size to settle
	r.t.host.sizes.insert(camUuid, FrameSize{1280, 720});
	r.t.passAfter(0);
	r.t.passAfter(350);
	QCOMPARE(r.t.host.startsOf(camUuid), 2);
	r.t.clip(camUuid).finalPath = r.t.folder.path() + QStringLiteral("/Cam_02.mkv");
	QVERIFY(r.ask("StopIso").value(QStringLiteral("ok")).toBool());
	r.t.pass();

	const QJsonObject finished = awaitRunFinished(r);
	checkRunFinishedShape(finished);
	QStringList paths;
	for (const QJsonValue &saved : finished.value(QStringLiteral("saved")).toArray())
		paths.append(QDir::fromNativeSeparators(saved.toObject().value(QStringLiteral("path")).toString()));
	QCOMPARE(paths, (QStringList{r.t.folder.path() + QStringLiteral("/Cam_01.mkv"),
				     r.t.folder.path() + QStringLiteral("/Cam_02.mkv")}));
	QCOMPARE(finished.value(QStringLiteral("summary")).toString(), QStringLiteral("2 files saved."));
}

// OBS's exit and a switch of profile or collection end the run without a
// stop request; the files saved then are announced all the same. A clip not
// finished when OBS closes or switches profile is listed for the recovery
// with its working file; the timeline, written before OBS goes on, is in
// the announcement.
void TestRemoteControl::runEndedByObsIsAnnounced_data()
{
	QTest::addColumn<int>("event");
	QTest::addColumn<bool>("clipFinishes");
	QTest::newRow("exit") << int(OBS_FRONTEND_EVENT_EXIT) << true;
	QTest::newRow("profile switch") << int(OBS_FRONTEND_EVENT_PROFILE_CHANGING) << true;
	QTest::newRow("collection switch") << int(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING) << true;
	QTest::newRow("exit, a clip unfinished") << int(OBS_FRONTEND_EVENT_EXIT) << false;
	QTest::newRow("profile switch, a clip unfinished") << int(OBS_FRONTEND_EVENT_PROFILE_CHANGING) << false;
}

void TestRemoteControl::runEndedByObsIsAnnounced()
{
	QFETCH(int, event);
	QFETCH(bool, clipFinishes);
	Remote r;
	r.t.select(camUuid);
	r.t.select(stageUuid);
	r.t.controller.start(StartMode::IsoOnly);
	const QString camWorkingFile = r.t.clip(camUuid).workingFile;
	r.t.clip(camUuid).stopsWhenAsked = clipFinishes;
	// The wait for the clips reads the clock; each read is a second on.
	r.t.host.tick = 1000 * ms;
	r.t.controller.handleHostEvent(event);
	r.t.host.tick = 0;
	const bool collectionSwitch = event == OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING;
	// After a collection switch the clips finish off the dashboard, and the
	// run ends once the next collection has loaded.
	if (collectionSwitch) {
		r.t.pass();
		r.t.controller.handleHostEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
	}

	QVERIFY(r.t.controller.run().isIdle());
	// OBS closing runs no events any more: the announcement is made before
	// the event returns.
	if (!collectionSwitch)
		QCOMPARE(r.eventsNamed(QStringLiteral("RunFinished")).size(), size_t(1));
	const QJsonObject finished = awaitRunFinished(r);
	checkRunFinishedShape(finished);
	QStringList saved;
	for (const QJsonValue &entry : finished.value(QStringLiteral("saved")).toArray())
		saved.append(entry.toObject().value(QStringLiteral("uuid")).toString());
	saved.sort();
	QCOMPARE(saved, clipFinishes ? (QStringList{camUuid, stageUuid}) : QStringList{stageUuid});
	QVERIFY(finished.value(QStringLiteral("failed")).toArray().isEmpty());
	const QJsonArray left = finished.value(QStringLiteral("leftForRecovery")).toArray();
	QCOMPARE(left.size(), clipFinishes ? 0 : 1);
	if (!clipFinishes) {
		QCOMPARE(left[0].toObject().value(QStringLiteral("uuid")).toString(), camUuid);
		QCOMPARE(left[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Cam"));
		QCOMPARE(left[0].toObject().value(QStringLiteral("workingPath")).toString(),
			 QDir::toNativeSeparators(camWorkingFile));
	}
	const QString edl =
		finished.value(QStringLiteral("timeline")).toObject().value(QStringLiteral("edl")).toString();
	QVERIFY2(QFileInfo(QDir::fromNativeSeparators(edl)).isFile(), qPrintable(compactJson(finished)));
}

// A switch of collection or profile, or OBS's exit, between runs ends no
// run: the last run's report is not sent again.
void TestRemoteControl::switchBetweenRunsAnnouncesNothing()
{
	for (const int event : {int(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING),
				int(OBS_FRONTEND_EVENT_PROFILE_CHANGING), int(OBS_FRONTEND_EVENT_EXIT)}) {
		Remote r;
		r.t.changeSettings([](PluginSettings &settings) { settings.timeline = false; });
		r.t.select(camUuid);
		r.t.controller.start(StartMode::IsoOnly);
		r.t.controller.stop();
		r.t.pass();
		QCOMPARE(r.eventsNamed(QStringLiteral("RunFinished")).size(), size_t(1));
		r.t.controller.handleHostEvent(event);
		if (event == OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING) {
			r.t.controller.handleHostEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
			r.t.pass();
		}
		QCoreApplication::processEvents();
		QCOMPARE(r.eventsNamed(QStringLiteral("RunFinished")).size(), size_t(1));
	}
}

// A clip the finishing gave up on is named as failed in RunFinished; saved
// after all within the watch, it is announced with ClipSaved and its card
// says "Saved". That holds too once the next run has begun, whose report
// then carries nothing of it.
void TestRemoteControl::lateSaveIsAnnouncedAsClipSaved()
{
	for (const bool recordsAgain : {false, true}) {
		Remote r;
		r.t.changeSettings([](PluginSettings &settings) { settings.timeline = false; });
		r.t.select(camUuid);
		r.t.host.clipsStopWhenAsked = false;
		r.t.controller.start(StartMode::IsoOnly);
		const QString finalPath = r.t.clip(camUuid).finalPath;
		r.t.controller.stop();
		r.t.passAfter(5100);
		const QJsonObject finished = awaitRunFinished(r);
		checkRunFinishedShape(finished);
		QCOMPARE(finished.value(QStringLiteral("failed")).toArray().size(), 1);
		QVERIFY(r.eventsNamed(QStringLiteral("ClipSaved")).empty());
		if (recordsAgain) {
			r.t.host.clipsStopWhenAsked = true;
			QVERIFY(r.t.controller.start(StartMode::IsoOnly));
			r.t.pass();
			QVERIFY(r.t.hasClip(camUuid));
		}

		FakeClip &late =
			recordsAgain ? static_cast<FakeClip &>(*r.t.controller.backgroundTargets()[0].life.lateClip())
				     : r.t.lateClip(camUuid);
		late.stopNow();
		r.t.passAfter(300);
		const std::vector<Event> clipSaved = r.eventsNamed(QStringLiteral("ClipSaved"));
		QCOMPARE(clipSaved.size(), size_t(1));
		QCOMPARE(keysOf(clipSaved[0].data),
			 (QStringList{QStringLiteral("name"), QStringLiteral("path"), QStringLiteral("uuid")}));
		QCOMPARE(clipSaved[0].data.value(QStringLiteral("uuid")).toString(), camUuid);
		QCOMPARE(clipSaved[0].data.value(QStringLiteral("name")).toString(), QStringLiteral("Cam"));
		QCOMPARE(clipSaved[0].data.value(QStringLiteral("path")).toString(),
			 QDir::toNativeSeparators(finalPath));
		if (!recordsAgain) {
			const QJsonObject card = targetNamed(r.ask("GetStatus"), QStringLiteral("Cam"));
			QCOMPARE(card.value(QStringLiteral("state")).toString(), QStringLiteral("saved"));
			QCOMPARE(card.value(QStringLiteral("status")).toString(), QStringLiteral("Saved"));
		} else {
			r.t.controller.stop();
			r.t.pass();
			const std::vector<Event> all = r.eventsNamed(QStringLiteral("RunFinished"));
			QCOMPARE(all.size(), size_t(2));
			QCOMPARE(all[1].data.value(QStringLiteral("saved")).toArray().size(), 1);
			QVERIFY(all[1].data.value(QStringLiteral("failed")).toArray().isEmpty());
		}
	}
}

// A timeline that cannot be written (its folder went away) is reported in
// RunFinished with the reason, and on the dock's status line.
void TestRemoteControl::failedTimelineIsReported()
{
	Remote r;
	QTemporaryDir runFolder;
	r.t.changeSettings([&runFolder](PluginSettings &settings) { settings.folder = runFolder.path(); });
	r.t.select(camUuid);
	r.t.controller.start(StartMode::IsoOnly);
	QVERIFY(runFolder.remove());
	r.t.controller.stop();
	r.t.pass();
	const QJsonObject finished = awaitRunFinished(r);
	checkRunFinishedShape(finished);
	const QString error = QStringLiteral("The output folder %1 is not available for the timeline.")
				      .arg(QDir::toNativeSeparators(runFolder.path()));
	QCOMPARE(finished.value(QStringLiteral("timeline")).toObject(),
		 (QJsonObject{{QStringLiteral("error"), error}}));
	QCOMPARE(finished.value(QStringLiteral("summary")).toString(), QStringLiteral("1 file saved."));
	QCOMPARE(r.t.controller.snapshot().run.statusLine, QStringLiteral("1 file saved. ") + error);
}

// Work handed to a thread that is busy past the wait is cancelled: when
// that thread gets to it, it does nothing. Work handed to a thread that is
// free is done and waited for; work that begins but runs past its own bound
// is no longer waited for, and finishes by itself with what it owns. Work
// from a thread that must not wait is refused at once and never done.
void TestRemoteControl::lateWorkIsNeverDone()
{
	QObject context;
	UiThreadHandoff handoff(&context);
	std::atomic<int> done{0};
	const std::function<void()> work = [&done]() {
		done++;
	};

	Handoff handed = Handoff::Ran;
	std::thread late([&]() { handed = handoff.run(work, 100, 2000); });
	late.join(); // this thread, the context's, takes no events meanwhile
	QCOMPARE(handed, Handoff::TimedOut);
	QCoreApplication::processEvents();
	QCOMPARE(done.load(), 0);

	std::atomic<bool> answered{false};
	std::thread prompt([&]() {
		handed = handoff.run(work, 2000, 2000);
		answered = true;
	});
	QTRY_VERIFY_WITH_TIMEOUT(answered.load(), 5000);
	prompt.join();
	QCOMPARE(handed, Handoff::Ran);
	QCOMPARE(done.load(), 1);

	// Begun, then slower than its bound: the caller has its answer while the
	// work still runs, and the work's own data outlives the caller's frame.
	answered = false;
	auto slowDone = std::make_shared<std::atomic<bool>>(false);
	std::thread waiting([&]() {
		handed = handoff.run(
			[slowDone]() {
				QThread::msleep(600);
				slowDone->store(true);
			},
			2000, 100);
		answered = true;
	});
	// This thread takes the work when it runs its events, and runs it to
	// its end; the caller answered long before.
	QTRY_VERIFY_WITH_TIMEOUT(slowDone->load(), 5000);
	waiting.join();
	QCOMPARE(handed, Handoff::Unfinished);
	QVERIFY(answered.load());

	// On the context's own thread the work is done at once.
	QCOMPARE(handoff.run(work, 0, 0), Handoff::Ran);
	QCOMPARE(done.load(), 2);

	// A thread the hand-off refuses gets its answer without waiting.
	const std::thread::id main = std::this_thread::get_id();
	handoff.refuseOn([main]() { return std::this_thread::get_id() != main; });
	QElapsedTimer waited;
	waited.start();
	std::thread refused([&]() { handed = handoff.run(work, 2000, 2000); });
	refused.join();
	QCOMPARE(handed, Handoff::Refused);
	QVERIFY2(waited.elapsed() < 1000, "refused without waiting for the context's thread");
	QCoreApplication::processEvents();
	QCOMPARE(done.load(), 2);
}

// A marker asked for by name and one without: each reaches every running
// clip's writer and OBS's own recording, is answered and announced with its
// timecode and seconds on the take, and is listed again when the run ends.
// The next take numbers its markers from 1 again.
void TestRemoteControl::markersReachEveryFileAndTheRunsEnd()
{
	Remote r;
	r.t.select(stageUuid);
	r.t.select(camUuid);
	r.t.host.obsRecording = true;
	QVERIFY(r.t.controller.start(StartMode::IsoOnly));
	const int64_t runStart = r.t.host.clock;
	const QTime startedAt = r.t.controller.runStartedAt().time();
	const auto timecodeAfter = [&startedAt](int64_t frames) {
		return frameTimecode(frameAt(int64_t(startedAt.msecsSinceStartOfDay()) * ms, {30, 1}) + frames,
				     {30, 1});
	};

	// The frame rendered 30.333 s into the take; the clock itself has moved on.
	r.t.host.rendered = runStart + 30'333'333'333;
	r.t.host.clock += 31 * 1000 * ms;
	const QJsonObject goal = r.ask("AddMarker", R"({"name": "Goal"})");
	QVERIFY2(goal.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(goal)));
	const QJsonObject goalMarker = goal.value(QStringLiteral("marker")).toObject();
	QCOMPARE(goalMarker.value(QStringLiteral("name")).toString(), QStringLiteral("Goal"));
	QCOMPARE(goalMarker.value(QStringLiteral("seconds")).toDouble(), 30.333);
	QCOMPARE(goalMarker.value(QStringLiteral("timecode")).toString(), timecodeAfter(910));

	r.t.host.rendered = runStart + 60 * 1000 * ms;
	const QJsonObject second = r.ask("AddMarker");
	QVERIFY2(second.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(second)));
	QCOMPARE(second.value(QStringLiteral("marker")).toObject().value(QStringLiteral("name")).toString(),
		 QStringLiteral("Marker 2"));

	const QStringList chapters{QStringLiteral("Goal"), QStringLiteral("Marker 2")};
	QCOMPARE(r.t.clip(stageUuid).chapters, chapters);
	QCOMPARE(r.t.clip(camUuid).chapters, chapters);
	QCOMPARE(r.t.host.obsChapters, chapters);
	const std::vector<Event> added = r.eventsNamed(QStringLiteral("MarkerAdded"));
	QCOMPARE(added.size(), size_t(2));
	QCOMPARE(added[0].data, goalMarker);
	QCOMPARE(added[1].data, second.value(QStringLiteral("marker")).toObject());

	QVERIFY(r.t.controller.stop());
	r.t.pass();
	QVERIFY(r.t.controller.run().isIdle());
	const QJsonArray listed = awaitRunFinished(r).value(QStringLiteral("markers")).toArray();
	QCOMPARE(listed.size(), 2);
	QCOMPARE(listed[0].toObject(), goalMarker);
	QCOMPARE(listed[1].toObject().value(QStringLiteral("seconds")).toDouble(), 60.0);

	QVERIFY(r.t.controller.start(StartMode::IsoOnly));
	const QJsonObject next = r.ask("AddMarker");
	QCOMPARE(next.value(QStringLiteral("marker")).toObject().value(QStringLiteral("name")).toString(),
		 QStringLiteral("Marker 1"));
	QVERIFY(r.t.controller.stop());
	r.t.pass();
	QVERIFY(QTest::qWaitFor([&r]() { return r.eventsNamed(QStringLiteral("RunFinished")).size() == 2; }, 5000));
	const QJsonArray nextListed =
		r.eventsNamed(QStringLiteral("RunFinished")).back().data.value(QStringLiteral("markers")).toArray();
	QCOMPARE(nextListed.size(), 1);
}

void TestRemoteControl::targetOptionsRefusedWhole_data()
{
	QTest::addColumn<bool>("loaded");
	QTest::addColumn<QByteArray>("type");
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<QString>("error");
	QTest::addColumn<QStringList>("unknown");

	const auto set = [](const QByteArray &options) {
		return R"({"target": {"name": "Cam"}, "options": )" + options + "}";
	};
	const QString range = QStringLiteral("The video bitrate must be between 100 and 500000 kbit/s.");
	const QString notTrack = QStringLiteral("The field \"audio\" must be one of: scene_or_source, obs_track_1, "
						"obs_track_2, obs_track_3, obs_track_4, obs_track_5, obs_track_6.");
	const QString notTrackList = QStringLiteral(
		"The field \"audioTracks\" must be a list of objects, each with the one field \"audio\".");
	const QString notTarget =
		QStringLiteral("The field \"target\" must be an object with either a \"uuid\" or a \"name\".");
	const QByteArray get = "GetTargetOptions";
	const QByteArray change = "SetTargetOptions";

	// Each row but the last part of it is valid: nothing of it may be taken.
	QTest::newRow("encoder this machine lacks")
		<< true << change << set(R"({"videoBitrate": 9000, "videoEncoder": "obs_qsv11_av1"})")
		<< QStringLiteral("No video encoder with this id: obs_qsv11_av1") << QStringList();
	QTest::newRow("encoder not text")
		<< true << change << set(R"({"videoEncoder": 264})")
		<< QStringLiteral("The field \"videoEncoder\" must be a string.") << QStringList();
	QTest::newRow("bitrate below the range")
		<< true << change << set(R"({"videoEncoder": "default", "videoBitrate": 99})") << range
		<< QStringList();
	QTest::newRow("bitrate above the range")
		<< true << change << set(R"({"audioTracks": [], "videoBitrate": 500001})") << range << QStringList();
	QTest::newRow("bitrate negative")
		<< true << change << set(R"({"videoBitrate": -6000})") << range << QStringList();
	QTest::newRow("bitrate beyond any int")
		<< true << change << set(R"({"videoBitrate": 9223372036854775807})") << range << QStringList();
	QTest::newRow("bitrate with a fraction")
		<< true << change << set(R"({"videoBitrate": 6000.5})")
		<< QStringLiteral("The field \"videoBitrate\" must be a whole number.") << QStringList();
	QTest::newRow("bitrate as text") << true << change << set(R"({"videoBitrate": "6000"})")
					 << QStringLiteral("The field \"videoBitrate\" must be a whole number.")
					 << QStringList();
	QTest::newRow("track beyond OBS's six")
		<< true << change << set(R"({"audioTracks": [{"audio": "obs_track_1"}, {"audio": "obs_track_7"}]})")
		<< notTrack << QStringList();
	// An id of the settings' audio choice, which is no track.
	QTest::newRow("silence as a track")
		<< true << change << set(R"({"audioTracks": [{"audio": "silent"}]})") << notTrack << QStringList();
	QTest::newRow("track entry without its id")
		<< true << change << set(R"({"audioTracks": [{}]})") << notTrackList << QStringList();
	QTest::newRow("tracks not a list") << true << change << set(R"({"audioTracks": {"audio": "obs_track_1"}})")
					   << notTrackList << QStringList();
	QTest::newRow("seven tracks") << true << change
				      << set(R"({"audioTracks": [{"audio": "scene_or_source"}, {"audio": "obs_track_1"},
		   {"audio": "obs_track_2"}, {"audio": "obs_track_3"}, {"audio": "obs_track_4"},
		   {"audio": "obs_track_5"}, {"audio": "obs_track_6"}]})")
				      << QStringLiteral("A file holds at most 6 audio tracks.") << QStringList();
	QTest::newRow("unknown option") << true << change << set(R"({"videoBitrate": 6000, "videoCodec": "h264"})")
					<< QStringLiteral("The request has no field \"videoCodec\".") << QStringList();
	QTest::newRow("unknown field beside the options")
		<< true << change << QByteArray(R"({"target": {"name": "Cam"}, "options": {}, "force": true})")
		<< QStringLiteral("The request has no field \"force\".") << QStringList();
	QTest::newRow("options missing") << true << change << QByteArray(R"({"target": {"name": "Cam"}})")
					 << QStringLiteral("The request lacks the field \"options\".") << QStringList();
	QTest::newRow("options not an object")
		<< true << change << set(R"("default")") << QStringLiteral("The field \"options\" must be an object.")
		<< QStringList();
	// Names are exact, as AddTargets takes them.
	QTest::newRow("target named nearly")
		<< true << change << QByteArray(R"({"target": {"name": "cam"}, "options": {"videoBitrate": 6000}})")
		<< QStringLiteral("No scene or source has this uuid or name: cam")
		<< QStringList{QStringLiteral("cam")};
	QTest::newRow("target by an unknown uuid") << true << get << QByteArray(R"({"target": {"uuid": "u-gone"}})")
						   << QStringLiteral("No scene or source has this uuid or name: u-gone")
						   << QStringList{QStringLiteral("u-gone")};
	QTest::newRow("target missing") << true << get << QByteArray("{}")
					<< QStringLiteral("The request lacks the field \"target\".") << QStringList();
	QTest::newRow("target with both keys")
		<< true << change << QByteArray(R"({"target": {"name": "Cam", "uuid": "u-cam"}, "options": {}})")
		<< notTarget << QStringList();
	QTest::newRow("target as a list")
		<< true << get << QByteArray(R"({"target": [{"name": "Cam"}]})") << notTarget << QStringList();
	QTest::newRow("target name not text")
		<< true << get << QByteArray(R"({"target": {"name": 1}})")
		<< QStringLiteral("The field \"name\" must be a string.") << QStringList();
	QTest::newRow("get with an unknown field")
		<< true << get << QByteArray(R"({"target": {"name": "Cam"}, "options": {}})")
		<< QStringLiteral("The request has no field \"options\".") << QStringList();
	const QString notLoaded = QStringLiteral("The scene collection is not loaded yet.");
	QTest::newRow("set before the collection loads")
		<< false << change << set(R"({"videoBitrate": 6000})") << notLoaded << QStringList();
	QTest::newRow("get before the collection loads")
		<< false << get << QByteArray(R"({"target": {"name": "Cam"}})") << notLoaded << QStringList();
}

// A request with any part wrong is refused with that part's text, and the
// card keeps every option it had: none is taken, nothing saved.
void TestRemoteControl::targetOptionsRefusedWhole()
{
	QFETCH(bool, loaded);
	QFETCH(QByteArray, type);
	QFETCH(QByteArray, json);
	QFETCH(QString, error);
	QFETCH(QStringList, unknown);

	Remote r;
	TargetOptions own;
	own.encoder = EncoderChoice::SoftwareX264;
	own.videoBitrate = 4000;
	own.audioTracks = {AudioTrackChoice::ownSound()};
	r.t.controller.refreshAvailableItems();
	QVERIFY(r.t.controller.setTargetOptions(camUuid, own));
	if (!loaded)
		r.t.controller.setLoaded(false);
	const QHash<QString, TargetOptions> before = r.t.controller.targetOptions();
	const int savesBefore = r.t.host.saves;

	const QJsonObject response = r.ask(type.constData(), json);
	QCOMPARE(response.value(QStringLiteral("ok")).toBool(true), false);
	QCOMPARE(errorOf(response), error);
	QCOMPARE(unknownOf(response), unknown);
	QVERIFY(!response.contains(QStringLiteral("options")));
	QVERIFY(r.t.controller.targetOptions() == before);
	QCOMPARE(r.t.host.saves, savesBefore);
}

// Set then Get, by uuid and by name: the parts given replace the card's
// own, the others stay; "default", a bitrate of 0 and no tracks go back to
// the settings part by part, and a card that follows them in every part
// answers {}. The card's next clip starts with what it set; other cards
// keep following the settings.
void TestRemoteControl::givenOptionsReplaceTheCardsOwn()
{
	Remote r;
	const QByteArray byName = R"({"target": {"name": "Cam"}})";
	const auto set = [&r](const QByteArray &options) {
		const QJsonObject answer =
			r.ask("SetTargetOptions", R"({"target": {"uuid": "u-cam"}, "options": )" + options + "}");
		return answer.value(QStringLiteral("ok")).toBool()
			       ? answer.value(QStringLiteral("options")).toObject()
			       : QJsonObject{{QStringLiteral("refused"), errorOf(answer)}};
	};
	const auto json = [](const QByteArray &text) {
		return QJsonDocument::fromJson(text).object();
	};

	const QJsonObject none = r.ask("GetTargetOptions", byName);
	QVERIFY(none.value(QStringLiteral("ok")).toBool());
	QCOMPARE(none.value(QStringLiteral("options")).toObject(), QJsonObject());

	const QByteArray full = R"({"videoEncoder": "obs_x264", "videoBitrate": 6000,
		"audioTracks": [{"audio": "scene_or_source"}, {"audio": "obs_track_1"}]})";
	QCOMPARE(set(full), json(full));
	QCOMPARE(r.t.host.saves, 1);
	QCOMPARE(r.ask("GetTargetOptions", byName).value(QStringLiteral("options")).toObject(), json(full));

	// A bitrate written with an exponent is a whole number all the same.
	QCOMPARE(set(R"({"videoBitrate": 8e3})"), json(R"({"videoEncoder": "obs_x264", "videoBitrate": 8000,
			 "audioTracks": [{"audio": "scene_or_source"}, {"audio": "obs_track_1"}]})"));
	// Every track by its id, in the order given.
	const QByteArray allTracks = R"([{"audio": "obs_track_6"}, {"audio": "obs_track_5"}, {"audio": "obs_track_4"},
		{"audio": "obs_track_3"}, {"audio": "obs_track_2"}, {"audio": "scene_or_source"}])";
	const QJsonObject reordered = set(R"({"audioTracks": )" + allTracks + "}");
	QCOMPARE(reordered.value(QStringLiteral("audioTracks")).toArray(), QJsonDocument::fromJson(allTracks).array());
	QCOMPARE(reordered.value(QStringLiteral("videoBitrate")).toInt(), 8000);

	// OBS's recording encoder is a card's own choice too, unlike "default".
	QCOMPARE(set(R"({"videoEncoder": "match_obs"})").value(QStringLiteral("videoEncoder")).toString(),
		 QStringLiteral("match_obs"));
	QVERIFY(r.t.controller.targetOptions().value(camUuid).encoder == EncoderChoice::MatchObsRecording);
	QCOMPARE(set(R"({"videoEncoder": "default"})"),
		 json(R"({"videoBitrate": 8000, "audioTracks": )" + allTracks + "}"));
	QCOMPARE(set(R"({"videoBitrate": 0})"), json(R"({"audioTracks": )" + allTracks + "}"));
	QVERIFY(r.t.controller.targetOptions().contains(camUuid));
	QCOMPARE(set(R"({"audioTracks": []})"), QJsonObject());
	QVERIFY(!r.t.controller.targetOptions().contains(camUuid));
	QCOMPARE(r.ask("GetTargetOptions", byName).value(QStringLiteral("options")).toObject(), QJsonObject());

	// Set during a run, they reach the card's next clip and no other card.
	QCOMPARE(set(full), json(full));
	r.t.select(camUuid);
	r.t.select(stageUuid);
	QVERIFY(r.t.controller.start(StartMode::IsoOnly));
	QCOMPARE(r.t.host.starts.size(), size_t(2));
	for (const auto &[uuid, request] : r.t.host.starts) {
		const bool own = uuid == camUuid;
		QCOMPARE(request.encoder, own ? EncoderChoice::SoftwareX264 : r.t.controller.chosenEncoder());
		QCOMPARE(request.videoBitrate, own ? 6000 : 0);
		const std::vector<AudioTrackChoice> tracks = {AudioTrackChoice::ownSound(),
							      *AudioTrackChoice::obsTrack(1)};
		QVERIFY(request.audioTracks == (own ? tracks : std::vector<AudioTrackChoice>()));
	}
	QCOMPARE(r.ask("GetTargetOptions", R"({"target": {"uuid": "u-stage"}})").value(QStringLiteral("options")),
		 QJsonValue(QJsonObject()));
}

// Options loaded with the collection may name an encoder this machine does
// not have (the clips then record with OBS's recording encoder): changing
// another part keeps it, but a card cannot be given it anew.
void TestRemoteControl::anEncoderKeptFromAnotherMachineStays()
{
	Remote r;
	SavedCollectionState saved;
	TargetOptions elsewhere;
	elsewhere.encoder = EncoderChoice::fromName(QStringLiteral("obs_qsv11_av1"));
	saved.targetOptions.insert(camUuid, elsewhere);
	OBSDataAutoRelease data = obs_data_create();
	storeSavedState(data, saved);
	r.t.controller.loadFrom(data);

	const QJsonObject kept =
		r.ask("SetTargetOptions", R"({"target": {"name": "Cam"}, "options": {"videoBitrate": 5000}})");
	QVERIFY2(kept.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(kept)));
	QCOMPARE(kept.value(QStringLiteral("options")).toObject(),
		 (QJsonObject{{QStringLiteral("videoEncoder"), QStringLiteral("obs_qsv11_av1")},
			      {QStringLiteral("videoBitrate"), 5000}}));

	const QJsonObject given = r.ask(
		"SetTargetOptions", R"({"target": {"name": "Stage"}, "options": {"videoEncoder": "obs_qsv11_av1"}})");
	QCOMPARE(errorOf(given), QStringLiteral("No video encoder with this id: obs_qsv11_av1"));
	QVERIFY(!r.t.controller.targetOptions().contains(stageUuid));
}

// What a script's author reads is what Tandrel answers: every request and
// event the README describes is registered, and every registered one is
// described; so are the card states a script compares against.
void TestRemoteControl::theReadmeListsWhatIsRegistered()
{
	const QString section = readmeRemoteSection();
	QVERIFY2(!section.isEmpty(), TANDREL_README);
	QCOMPARE(boldNamesBetween(section, QStringLiteral("The requests"), QStringLiteral("The events")),
		 sortedNames(RemoteRequests::types, RemoteRequests::typeCount));
	QCOMPARE(boldNamesBetween(section, QStringLiteral("The events"), QString()),
		 sortedNames(RemoteEvents::names, RemoteEvents::nameCount));

	// "a card is `selected`, `starting`, … or `needs_attention`"
	const qsizetype from = section.indexOf(QStringLiteral("a card is"));
	const qsizetype to = section.indexOf(QStringLiteral("(the card states"), from);
	QVERIFY(from >= 0 && to > from);
	QStringList described;
	static const QRegularExpression code(QStringLiteral("`(\\w+)`"));
	for (const QRegularExpressionMatch &match : code.globalMatch(section.mid(from, to - from)))
		described.append(match.captured(1));
	QStringList registered;
	for (int state = int(TargetState::Selected); state <= int(TargetState::NeedsAttention); state++)
		registered.append(QString::fromLatin1(stateId(TargetState(state))));
	QCOMPARE(described, registered);
}

QTEST_GUILESS_MAIN(TestRemoteControl)
#include "test-remote-control.moc"
