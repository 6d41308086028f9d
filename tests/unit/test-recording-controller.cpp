// SPDX-License-Identifier: GPL-2.0-or-later
// The recording controller's rules without OBS and without widgets: a host
// played by the test offers the items, answers for OBS's own recording,
// keeps the clock and starts clips that do what each case needs.

// Before libobs: its SIMD emulation redefines intrinsics that the
// timeline library's maths headers include again.
#include <opentimelineio/clip.h>
#include <opentimelineio/externalReference.h>
#include <opentimelineio/timeline.h>
#include <opentimelineio/track.h>

#include "controller-table.hpp"
#include "controller-test-access.hpp"
#include "files/naming-pattern.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <any>

namespace otio = opentimelineio::OPENTIMELINEIO_VERSION;

namespace {

enum class TimelineCase { Written, SettingOff, NothingSaved, SavedLate, LeftForTheUser, WithObsRecording };

} // namespace

class TestRecordingController : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void aRefusedFolderIsNeitherMadeNorRemembered();
	void failedStartIsMarkedAndNotRetriedInTheRun();
	void missingSourceIsReported();
	void newSizeRestartsAfterTwoMatchingSamples_data();
	void newSizeRestartsAfterTwoMatchingSamples();
	void sourceWithoutVideoWaitsAndPausedRunStartsNothing();
	void endOfRunTexts_data();
	void endOfRunTexts();
	void clipsStartWithTheEncoderThisMachineOffers();
	void lateSaveBringsTheRunSummaryUpToDate();
	void startRememberedWhileFinishingHappensOnce();
	void followingObs();
	void profileChangeDuringRun();
	void exitLeavesUnfinishedClipsForRecovery();
	void takeTimelineBesideTheFiles_data();
	void takeTimelineBesideTheFiles();
	void timecodeIsAddedWhileTheCardFinishes_data();
	void timecodeIsAddedWhileTheCardFinishes();
};

// The recovery searches the folders of earlier runs: one a start refused
// holds no takes, and is neither made nor remembered.
void TestRecordingController::aRefusedFolderIsNeitherMadeNorRemembered()
{
	Table t;
	QFile blocker(t.folder.filePath(QStringLiteral("file")));
	QVERIFY(blocker.open(QIODevice::WriteOnly));
	blocker.close();
	const QString refused = t.folder.filePath(QStringLiteral("file/takes"));
	t.changeSettings([&refused](PluginSettings &settings) { settings.folder = refused; });
	t.select(camUuid);
	t.controller.start(StartMode::IsoOnly);
	QVERIFY(t.controller.run().isIdle());
	QVERIFY(t.controller.runFolders().isEmpty());

	const QString usable = t.folder.filePath(QStringLiteral("new/takes"));
	t.changeSettings([&usable](PluginSettings &settings) { settings.folder = usable; });
	t.controller.start(StartMode::IsoOnly);
	QVERIFY(t.controller.run().isRecording());
	QCOMPARE(t.controller.runFolders(), QStringList{usable});
}

void TestRecordingController::failedStartIsMarkedAndNotRetriedInTheRun()
{
	Table t;
	LogLines log;
	const QString refusal = QStringLiteral("Could not create the recording's encoder.");
	t.host.refusals.insert(camUuid, refusal);
	t.select(camUuid);
	t.controller.start(StartMode::IsoOnly);

	QVERIFY(t.controller.run().isRecording());
	QVERIFY(t.target(camUuid).life.needsAttention());
	QCOMPARE(t.target(camUuid).detail, refusal);
	QVERIFY(log.hasWarning(QStringLiteral("[Tandrel] Cam: ") + refusal));
	QCOMPARE(t.target(camUuid).clipCount, 1);

	// Passes go on for the rest of the run without another try.
	for (int i = 0; i < 5; i++)
		t.passAfter(1000);
	QCOMPARE(t.host.startsOf(camUuid), 1);

	// Taking the card off and adding it again is the user's retry: at once,
	// with the next clip number (the failed clip used its number up).
	t.host.refusals.clear();
	t.controller.removeTargets({camUuid});
	t.controller.addTargets({camUuid});
	QCOMPARE(t.host.startsOf(camUuid), 2);
	QCOMPARE(t.host.starts.back().second.context.clipNumber, 2u);
	QVERIFY(t.hasClip(camUuid));
	QVERIFY(!t.target(camUuid).life.needsAttention());
}

void TestRecordingController::missingSourceIsReported()
{
	Table t;
	t.host.missing.insert(camUuid);
	t.select(camUuid);
	t.controller.start(StartMode::IsoOnly);

	QCOMPARE(t.host.startsOf(camUuid), 0);
	QVERIFY(t.target(camUuid).life.needsAttention());
	QCOMPARE(t.target(camUuid).detail, QStringLiteral("This scene or source is no longer available."));
}

// A clip whose source changes size stops, and the next clip starts only
// once two samples at least 350 ms apart agree on the new size.
void TestRecordingController::newSizeRestartsAfterTwoMatchingSamples_data()
{
	QTest::addColumn<QList<int>>("widthAtEachPass");
	QTest::addColumn<QList<int>>("millisecondsBeforeEachPass");
	QTest::addColumn<int>("clipsAtTheEnd");

	QTest::newRow("steady new size") << QList<int>{1280, 1280} << QList<int>{0, 350} << 2;
	QTest::newRow("second sample too soon") << QList<int>{1280, 1280} << QList<int>{0, 200} << 1;
	QTest::newRow("size still moving") << QList<int>{1280, 1440, 1440} << QList<int>{0, 400, 300} << 1;
	QTest::newRow("moving, then settled") << QList<int>{1280, 1440, 1440} << QList<int>{0, 400, 350} << 2;
}

void TestRecordingController::newSizeRestartsAfterTwoMatchingSamples()
{
	QFETCH(QList<int>, widthAtEachPass);
	QFETCH(QList<int>, millisecondsBeforeEachPass);
	QFETCH(int, clipsAtTheEnd);

	Table t;
	t.select(camUuid);
	t.controller.start(StartMode::IsoOnly);
	QCOMPARE(t.host.startsOf(camUuid), 1);

	t.clip(camUuid).sizeChanged = true;
	t.pass(); // stops the clip for the restart
	QVERIFY(t.target(camUuid).life.restartPending());
	for (qsizetype i = 0; i < widthAtEachPass.size(); i++) {
		t.host.sizes.insert(camUuid, FrameSize{widthAtEachPass[i], 720});
		t.passAfter(millisecondsBeforeEachPass[i]);
	}
	QCOMPARE(t.host.startsOf(camUuid), clipsAtTheEnd);
	// The first clip was saved on the way; a second clip is numbered 2.
	QCOMPARE(t.controller.savedCount(), 1u);
	if (clipsAtTheEnd == 2)
		QCOMPARE(t.host.starts.back().second.context.clipNumber, 2u);
}

void TestRecordingController::sourceWithoutVideoWaitsAndPausedRunStartsNothing()
{
	Table t;
	t.select(camUuid);
	t.host.sizes.insert(camUuid, FrameSize{0, 0});
	t.controller.start(StartMode::IsoOnly);
	QCOMPARE(t.host.startsOf(camUuid), 0);
	QCOMPARE(t.target(camUuid).detail,
		 QStringLiteral("Waiting for video; check that this input is available in OBS"));
	QCOMPARE(t.host.keptShowing, 1);
	t.passAfter(1000);
	QCOMPARE(t.host.keptShowing, 2); // asked again each second, never started
	QCOMPARE(t.host.startsOf(camUuid), 0);

	// A source that shrinks to nothing mid-clip is no new size to restart on.
	t.host.sizes.insert(camUuid, FrameSize{1920, 1080});
	t.passAfter(1000);
	QCOMPARE(t.host.startsOf(camUuid), 1);
	t.host.sizes.insert(camUuid, FrameSize{0, 0});
	t.passAfter(1000);
	QVERIFY(t.hasClip(camUuid));
	QVERIFY(!t.clip(camUuid).stopAsked);

	// A run begun with OBS's recording paused (following it) starts no clip
	// until it resumes.
	Table paused;
	paused.select(camUuid);
	paused.host.obsRecording = true;
	paused.host.obsPaused = true;
	paused.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STARTED);
	QVERIFY(paused.controller.run().isPaused());
	paused.passAfter(2000);
	QCOMPARE(paused.host.startsOf(camUuid), 0);
	paused.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_UNPAUSED);
	QCOMPARE(paused.host.startsOf(camUuid), 1);
}

void TestRecordingController::endOfRunTexts_data()
{
	QTest::addColumn<QList<bool>>("videoWrittenByEachClip");
	// Frames OBS's renderer lagged between the run's start and its stop.
	QTest::addColumn<int>("lagged");
	QTest::addColumn<QString>("summary");

	QTest::newRow("one saved") << QList<bool>{true} << 0 << QStringLiteral("1 file saved.");
	QTest::newRow("two saved") << QList<bool>{true, true} << 0 << QStringLiteral("2 files saved.");
	QTest::newRow("nothing written") << QList<bool>{false} << 0
					 << QStringLiteral("0 files saved. 1 stopped before video was written.");
	QTest::newRow("one of each") << QList<bool>{true, false} << 0
				     << QStringLiteral("1 file saved. 1 stopped before video was written.");
	QTest::newRow("OBS lagged one frame")
		<< QList<bool>{true} << 1 << QStringLiteral("1 file saved. OBS lagged 1 frame while rendering.");
	QTest::newRow("OBS lagged, nothing written")
		<< QList<bool>{false} << 40
		<< QStringLiteral(
			   "0 files saved. 1 stopped before video was written. OBS lagged 40 frames while rendering.");
}

void TestRecordingController::endOfRunTexts()
{
	QFETCH(QList<bool>, videoWrittenByEachClip);
	QFETCH(int, lagged);
	QFETCH(QString, summary);

	Table t;
	const QList<QString> uuids = {stageUuid, camUuid};
	for (qsizetype i = 0; i < videoWrittenByEachClip.size(); i++)
		t.select(uuids[i]);
	// OBS's count runs from OBS's start: what it lagged before the run and
	// after its stop is no part of the take.
	t.host.lagged = 500;
	t.controller.start(StartMode::IsoOnly);
	for (qsizetype i = 0; i < videoWrittenByEachClip.size(); i++)
		t.clip(uuids[i]).writesVideo = videoWrittenByEachClip[i];
	t.host.lagged += uint32_t(lagged);
	t.controller.stop();
	t.host.lagged += 7;
	QVERIFY(t.controller.run().isFinishing());
	QCOMPARE(ControllerTestAccess::statusLine(t.controller, QString()), QStringLiteral("Finishing your files…"));
	t.pass();
	QVERIFY(t.controller.run().isIdle());
	QCOMPARE(ControllerTestAccess::statusLine(t.controller, QString()), summary);
}

// A stored encoder records when this machine offers it; one it lacks
// records with "Match OBS recording" and stays stored for one that has it.
void TestRecordingController::clipsStartWithTheEncoderThisMachineOffers()
{
	const EncoderChoice qsv = EncoderChoice::fromName(QStringLiteral("obs_qsv11_av1"));
	struct Case {
		EncoderChoice stored;
		bool qsvOffered;
		EncoderChoice started;
	};
	const Case cases[] = {
		{EncoderChoice::MatchObsRecording, false, EncoderChoice::MatchObsRecording},
		{EncoderChoice::SoftwareX264, false, EncoderChoice::SoftwareX264},
		{qsv, false, EncoderChoice::MatchObsRecording},
		{qsv, true, qsv},
	};
	for (const Case &c : cases) {
		Table t;
		if (c.qsvOffered)
			t.host.offeredEncoders.push_back({"obs_qsv11_av1", QStringLiteral("QuickSync AV1"), "av1"});
		t.changeSettings([&c](PluginSettings &settings) { settings.encoder = c.stored; });
		t.select(camUuid);
		t.controller.start(StartMode::IsoOnly);
		QCOMPARE(t.host.starts.size(), size_t(1));
		QCOMPARE(t.host.starts[0].second.encoder.name(), c.started.name());
		QCOMPARE(t.controller.settings().encoder.name(), c.stored.name());
		t.controller.stop();
		t.pass();
	}
}

// A clip that stopped only after the finishing limit is saved after all
// within the watch, also when its file step takes passes of its own; the
// summary the run ended with then counts it, but a status line that says
// something else since is left alone.
void TestRecordingController::lateSaveBringsTheRunSummaryUpToDate()
{
	for (const auto [statusReplaced, fileStepPasses] : {std::pair{false, 0}, {true, 0}, {false, 2}, {true, 2}}) {
		Table t;
		t.select(camUuid);
		t.host.clipsStopWhenAsked = false;
		t.controller.start(StartMode::IsoOnly);
		t.controller.stop();
		t.passAfter(5100);
		QVERIFY(t.controller.run().isIdle());
		QVERIFY(t.target(camUuid).detail.startsWith(
			QStringLiteral("File did not finish in time\nCheck the working file at ")));
		QCOMPARE(ControllerTestAccess::statusLine(t.controller, QString()), QStringLiteral("0 files saved."));
		if (statusReplaced) {
			t.controller.removeTargets({camUuid});
			QVERIFY(!t.controller.prepareStart());
		}
		const QString before = ControllerTestAccess::statusLine(t.controller, QString());

		auto &late = static_cast<FakeClip &>(*t.target(camUuid).life.lateClip());
		late.fileStepPasses = fileStepPasses;
		late.stopNow();
		for (int pass = 0; pass < fileStepPasses; pass++) {
			t.passAfter(300);
			QVERIFY(!t.target(camUuid).life.isSaved());
			QCOMPARE(ControllerTestAccess::statusLine(t.controller, QString()), before);
		}
		t.passAfter(300);
		QVERIFY(t.target(camUuid).life.isSaved());
		QCOMPARE(ControllerTestAccess::statusLine(t.controller, QString()),
			 statusReplaced ? before : QStringLiteral("1 file saved."));
	}
}

// OBS's recording starting again while the last run's files finish starts
// the next run once they are done, once; OBS's stop before then forgets it.
void TestRecordingController::startRememberedWhileFinishingHappensOnce()
{
	for (const bool obsStopsBeforeTheEnd : {false, true}) {
		Table t;
		t.select(camUuid);
		t.host.clipsStopWhenAsked = false;
		t.host.obsRecording = true;
		t.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STARTED);
		QVERIFY(t.controller.run().isTiedToObs());
		t.host.obsRecording = false;
		t.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STOPPED);
		QVERIFY(t.controller.run().isFinishing());

		t.host.obsRecording = true;
		t.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STARTED);
		QVERIFY(t.controller.run().startsWhenFinished());
		if (obsStopsBeforeTheEnd) {
			t.host.obsRecording = false;
			t.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STOPPING);
			QVERIFY(!t.controller.run().startsWhenFinished());
		}
		t.passAfter(300);
		QVERIFY(t.controller.run().isFinishing());

		t.clip(camUuid).stopNow();
		t.passAfter(300);
		t.passAfter(300);
		QCOMPARE(t.controller.runNumber(), obsStopsBeforeTheEnd ? 1 : 2);
		QCOMPARE(t.controller.run().isRecording(), !obsStopsBeforeTheEnd);
		QCOMPARE(t.host.startsOf(camUuid), obsStopsBeforeTheEnd ? 1 : 2);
	}
}

void TestRecordingController::followingObs()
{
	// An ISO-only run is the user's own: OBS's pause and stop leave it be.
	Table iso;
	iso.select(camUuid);
	iso.host.obsRecording = true;
	iso.controller.start(StartMode::IsoOnly);
	iso.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_PAUSED);
	QVERIFY(!iso.controller.run().isPaused());
	QVERIFY(!iso.clip(camUuid).paused);
	iso.host.obsRecording = false;
	iso.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STOPPING);
	iso.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STOPPED);
	QVERIFY(iso.controller.run().isRecording());

	// A run tied to OBS pauses its clips and stops with it.
	Table tied;
	tied.select(camUuid);
	tied.host.obsRecording = true;
	tied.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STARTED);
	tied.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_PAUSED);
	QVERIFY(tied.controller.run().isPaused());
	QVERIFY(tied.clip(camUuid).paused);
	QCOMPARE(ControllerTestAccess::statusLine(tied.controller, QString()), QStringLiteral("Paused with OBS."));
	tied.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_UNPAUSED);
	QVERIFY(!tied.clip(camUuid).paused);
	tied.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STOPPING);
	QVERIFY(!tied.controller.run().isRecording());

	// With "follow" off OBS's start starts nothing.
	Table unfollowed;
	unfollowed.select(camUuid);
	unfollowed.changeSettings([](PluginSettings &settings) { settings.follow = false; });
	unfollowed.host.obsRecording = true;
	unfollowed.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STARTED);
	QVERIFY(unfollowed.controller.run().isIdle());
}

// A profile switch resets the video the clips feed on: the run ends and
// its clips are finished before the switch goes on.
void TestRecordingController::profileChangeDuringRun()
{
	Table t;
	t.select(camUuid);
	t.controller.start(StartMode::IsoOnly);
	t.controller.handleHostEvent(OBS_FRONTEND_EVENT_PROFILE_CHANGING);
	QVERIFY(t.controller.run().isIdle());
	QVERIFY(!t.controller.isLoaded());
	QVERIFY(t.controller.targets().empty());
	QCOMPARE(t.controller.savedCount(), 1u);

	t.controller.handleHostEvent(OBS_FRONTEND_EVENT_PROFILE_CHANGED);
	QVERIFY(t.controller.isLoaded());
	t.controller.start(StartMode::IsoOnly);
	QVERIFY(t.controller.run().isRecording());
	QCOMPARE(t.controller.runNumber(), 2);
}

// OBS's exit waits up to the finishing limit; a clip still not stopped then,
// or whose file step still runs on a disk that does not answer, is left,
// with its working file named in the log, for the next start's recovery.
void TestRecordingController::exitLeavesUnfinishedClipsForRecovery()
{
	for (const bool outputStops : {false, true}) {
		Table t;
		LogLines log;
		t.select(camUuid);
		t.select(stageUuid);
		t.controller.start(StartMode::IsoOnly);
		t.clip(camUuid).stopsWhenAsked = outputStops;
		t.clip(camUuid).fileStepPasses = outputStops ? 1000 : 0;
		const QString camWorkingFile = t.clip(camUuid).workingFile;
		const int64_t exitAt = t.host.clock;
		t.host.tick = 500 * ms;
		t.controller.handleHostEvent(OBS_FRONTEND_EVENT_EXIT);

		QVERIFY(t.host.clock - exitAt >= finishTimeoutNs);
		QVERIFY(t.controller.run().isIdle());
		QVERIFY(t.controller.targets().empty());
		QVERIFY(log.hasWarning(QStringLiteral("[Tandrel] Cam: Not saved in time; left for recovery in ") +
				       camWorkingFile));
		QVERIFY(!log.hasWarning(QStringLiteral("[Tandrel] Stage: Not saved in time")));
	}
}

// The take's timeline as an editor's program reads it: each video track
// with the files its clips name, "*" marking a clip that needs attention.
QStringList timelineTracks(const QString &path)
{
	otio::ErrorStatus status;
	const otio::SerializableObject::Retainer<otio::SerializableObject> read(
		otio::SerializableObject::from_json_file(path.toStdString(), &status));
	const auto *timeline = dynamic_cast<const otio::Timeline *>(read.value);
	if (otio::is_error(status) || !timeline)
		return {QString::fromStdString(status.full_description)};
	QStringList tracks;
	for (const otio::Track *track : timeline->video_tracks()) {
		QStringList files;
		for (const auto &child : track->children()) {
			const auto *clip = dynamic_cast<const otio::Clip *>(child.value);
			const auto *media =
				clip ? dynamic_cast<const otio::ExternalReference *>(clip->media_reference()) : nullptr;
			if (!media)
				continue;
			const bool attention =
				clip->metadata().count("tandrel") > 0 &&
				std::any_cast<const otio::AnyDictionary &>(clip->metadata().at("tandrel"))
						.count("needs_attention") > 0;
			files.append(QFileInfo(QString::fromStdString(media->target_url())).fileName() +
				     (attention ? QStringLiteral("*") : QString()));
			// Wide's clip ends last: its length in frames, too.
			if (track->name() == "Wide")
				files.last() += QStringLiteral(" %1").arg(clip->duration().value());
		}
		tracks.append(QString::fromStdString(track->name()) + QStringLiteral(": ") +
			      files.join(QStringLiteral(", ")));
	}
	return tracks;
}

void TestRecordingController::takeTimelineBesideTheFiles_data()
{
	QTest::addColumn<int>("kind");
	QTest::addColumn<QStringList>("tracks");

	const QStringList both = {QStringLiteral("Stage: u-stage.mkv"), QStringLiteral("Wide: u-wide.mkv 121"),
				  QStringLiteral("Program: u-stage.mkv, u-wide.mkv")};
	QTest::newRow("written") << int(TimelineCase::Written) << both;
	QTest::newRow("setting off") << int(TimelineCase::SettingOff) << QStringList();
	QTest::newRow("nothing saved") << int(TimelineCase::NothingSaved) << QStringList();
	// Saved within the late watch: the timeline waits for it and names the
	// saved file once, not the working file it was left in, in the run's
	// folder although the setting names another by then.
	QTest::newRow("saved late") << int(TimelineCase::SavedLate)
				    << QStringList{QStringLiteral("Stage: u-stage.mkv"),
						   QStringLiteral("Wide: u-wide.mkv 211"),
						   QStringLiteral("Program: u-stage.mkv, u-wide.mkv")};
	// Never saved: the working file, marked.
	QTest::newRow("left for the user")
		<< int(TimelineCase::LeftForTheUser)
		<< QStringList{QStringLiteral("Stage: u-stage.mkv"), QStringLiteral("Wide: u-wide* 121"),
			       QStringLiteral("Program: u-stage.mkv, u-wide*")};
	QTest::newRow("with OBS's recording")
		<< int(TimelineCase::WithObsRecording)
		<< (QStringList(both) << QStringLiteral("OBS recording: 2026-12-16 14-03-22.mkv"));
}

// Once the files are finished the take's timeline lies beside them, with the
// program cut where OBS switched scenes; with the setting off, or when no
// clip was saved, there is none. Stage is on program for two seconds, then
// a 300 ms dissolve leads into Wide.
void TestRecordingController::takeTimelineBesideTheFiles()
{
	QFETCH(int, kind);
	QFETCH(QStringList, tracks);
	const auto is = [kind](TimelineCase wanted) {
		return kind == int(wanted);
	};
	Table t;
	QTemporaryDir elsewhere;
	t.changeSettings([&is](PluginSettings &settings) { settings.timeline = !is(TimelineCase::SettingOff); });
	t.select(stageUuid);
	t.select(wideUuid);
	if (is(TimelineCase::WithObsRecording))
		t.controller.handleHostEvent(OBS_FRONTEND_EVENT_RECORDING_STARTING);
	t.controller.start(StartMode::IsoOnly);
	const int64_t startedAt = t.host.clock;
	t.host.clock += 2000 * ms;
	t.host.programScene = QStringLiteral("Wide");
	t.host.transitionNs = 300 * ms;
	t.controller.handleHostEvent(OBS_FRONTEND_EVENT_SCENE_CHANGED);
	t.host.clock += 2000 * ms;
	for (const QString &uuid : {stageUuid, wideUuid}) {
		t.clip(uuid).frameSpan.lastFrameAt = t.host.clock;
		t.clip(uuid).writesVideo = !is(TimelineCase::NothingSaved);
	}
	const bool late = is(TimelineCase::SavedLate) || is(TimelineCase::LeftForTheUser);
	if (late)
		t.clip(wideUuid).stopsWhenAsked = false;
	if (is(TimelineCase::WithObsRecording))
		t.host.obsSpan = {QStringLiteral("/recordings/2026-12-16 14-03-22.mkv"), startedAt - 500 * ms,
				  t.host.clock + 1000 * ms};
	t.controller.stop();
	t.pass();
	const QDateTime takeStartedAt = t.controller.runStartedAt();
	if (late) {
		t.passAfter(5100);
		QVERIFY(t.target(wideUuid).life.lateClip());
		if (is(TimelineCase::SavedLate)) {
			// The next run records into another folder meanwhile: the
			// take's timeline still goes beside its own files.
			t.changeSettings(
				[&elsewhere](PluginSettings &settings) { settings.folder = elsewhere.path(); });
			QVERIFY(t.controller.start(StartMode::IsoOnly));
			// Its writer took three more seconds of frames rendered
			// before the stop.
			auto &clip = static_cast<FakeClip &>(
				*ControllerTestAccess::backgroundTargets(t.controller).at(0).life.lateClip());
			clip.frameSpan.lastFrameAt += 3000 * ms;
			clip.stopNow();
		}
		t.passAfter(is(TimelineCase::SavedLate) ? 300 : 61000);
		QVERIFY(t.controller.backgroundTargets().empty());
		if (is(TimelineCase::SavedLate)) {
			t.controller.stop();
			t.pass();
		} else {
			QVERIFY(!t.target(wideUuid).life.lateClip());
		}
	}
	QVERIFY(t.controller.run().isIdle());

	const QString base = t.folder.filePath(takeName(1, takeStartedAt));
	// Only the next run's own timeline is in the other folder.
	QTest::qWait(is(TimelineCase::SavedLate) ? 300 : 0);
	for (const QString &file : QDir(elsewhere.path()).entryList(QDir::Files))
		QVERIFY2(file.startsWith(QStringLiteral("Take 002 ")), qPrintable(file));
	if (tracks.isEmpty()) {
		QTest::qWait(200);
		QVERIFY(!QFileInfo::exists(base + QStringLiteral(".otio")));
		QVERIFY(!QFileInfo::exists(base + QStringLiteral(".edl")));
		return;
	}
	QTRY_VERIFY(QFileInfo::exists(base + QStringLiteral(".edl")));
	QTRY_VERIFY(QFileInfo::exists(base + QStringLiteral(".otio")));
	QCOMPARE(timelineTracks(base + QStringLiteral(".otio")), tracks);
	QFile edl(base + QStringLiteral(".edl"));
	QVERIFY(edl.open(QIODevice::ReadOnly));
	const QString text = QString::fromUtf8(edl.readAll());
	QVERIFY2(text.contains(QStringLiteral("* FROM CLIP NAME: u-stage.mkv")), qPrintable(text));
	QVERIFY2(text.contains(QStringLiteral("D 009")), qPrintable(text));
	// Only this take's pair: nothing was written twice.
	QCOMPARE(QDir(t.folder.path()).entryList({QStringLiteral("Take *")}, QDir::Files).size(), 2);
}

// An MP4 or MOV clip, fragmented or not, is given its start timecode after
// its writer stopped, on a thread of its own, the card reading "Finishing"
// meanwhile; the EDL then names its frames by time of day. A file that
// cannot take one is saved without it, and its card says so.
void TestRecordingController::timecodeIsAddedWhileTheCardFinishes_data()
{
	QTest::addColumn<int>("fileType");
	QTest::addColumn<QString>("movflags");
	QTest::addColumn<bool>("realFile");
	QTest::addColumn<QString>("detail");
	QTest::addColumn<bool>("sourceIsTimeOfDay");
	const QString fragmented = QStringLiteral("frag_keyframe+empty_moov+delay_moov");
	QTest::newRow("added") << int(FileType::HybridMp4) << QString() << true << QStringLiteral("Saved") << true;
	QTest::newRow("added to a fragmented MP4")
		<< int(FileType::FragmentedMp4) << fragmented << true << QStringLiteral("Saved") << true;
	QTest::newRow("added to a fragmented MOV")
		<< int(FileType::FragmentedMov) << fragmented << true << QStringLiteral("Saved") << true;
	QTest::newRow("not an MP4 after all")
		<< int(FileType::HybridMp4) << QString() << false
		<< QStringLiteral("Saved\nSaved without its timecode: the file's index could not be read.") << false;
}

void TestRecordingController::timecodeIsAddedWhileTheCardFinishes()
{
	QFETCH(int, fileType);
	QFETCH(QString, movflags);
	QFETCH(bool, realFile);
	QFETCH(bool, sourceIsTimeOfDay);
	Table t;
	t.select(stageUuid);
	QVERIFY(t.controller.start(StartMode::IsoOnly));
	FakeClip &clip = t.clip(stageUuid);
	clip.take.fileType = FileType(fileType);
	clip.editsTimecode = true;
	clip.workingFile = t.folder.filePath(QStringLiteral("working") + fileExtension(clip.take.fileType));
	if (realFile) {
		QStringList container;
		if (!movflags.isEmpty())
			container = QStringList{QStringLiteral("-g"), QStringLiteral("10"), QStringLiteral("-movflags"),
						movflags};
		QProcess ffmpeg;
		ffmpeg.start(QStringLiteral("ffmpeg"),
			     QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
					 QStringLiteral("lavfi"), QStringLiteral("-i"),
					 QStringLiteral("testsrc=size=64x64:duration=2:rate=30"),
					 QStringLiteral("-c:v"), QStringLiteral("libx264")} +
				     container + QStringList{clip.workingFile});
		QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
	} else {
		QFile file(clip.workingFile);
		QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'x')) == 4096);
	}
	t.host.clock += 2000 * ms;
	clip.frameSpan.lastFrameAt = t.host.clock - 34 * ms;
	QVERIFY(t.controller.stop());
	t.pass();
	// The edit has begun; the run and the card are still finishing.
	QVERIFY(t.controller.run().isFinishing());
	QCOMPARE(t.controller.snapshot().cards.front().state, TargetState::Finishing);
	QVERIFY(QTest::qWaitFor(
		[&t]() {
			t.pass();
			return t.controller.run().isIdle();
		},
		10000));
	QTEST(t.target(stageUuid).detail, "detail");

	const QString edlPath = t.folder.filePath(takeName(1, t.controller.runStartedAt()) + QStringLiteral(".edl"));
	QVERIFY(QTest::qWaitFor([&edlPath]() { return QFileInfo::exists(edlPath); }, 5000));
	QFile edl(edlPath);
	QVERIFY(edl.open(QIODevice::ReadOnly));
	const QStringList event = QString::fromUtf8(edl.readAll())
					  .split(QLatin1Char('\n'))
					  .filter(QStringLiteral("001  TAND001"))
					  .value(0)
					  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
	QCOMPARE(event.size(), 8);
	// Source in and out against record in and out.
	QCOMPARE(event[4] == event[6] && event[5] == event[7], sourceIsTimeOfDay);
	if (!sourceIsTimeOfDay)
		QCOMPARE(event[4], QStringLiteral("00:00:00:00"));
}

QTEST_GUILESS_MAIN(TestRecordingController)
#include "test-recording-controller.moc"
