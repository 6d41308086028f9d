// SPDX-License-Identifier: GPL-2.0-or-later
// What the finalisation makes of stopped clips, on real files: the move that
// never replaces anything, and every outcome of the pass.
#include "engine/audio-capture.hpp"
#include "engine/clip-recording.hpp"
#include "engine/scene-audio.hpp"
#include "files/no-replace-move.hpp"
#include "controller-test-access.hpp"

#include <util/base.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Puts clips through the controller's finishing pass and checks the files, cards, summaries and
// log lines that come out, along with the move that gives a clip its final name. stoppedClip()
// lays out a clip on disk; a test adjusts its fields, hands it to a target with begin(), asks for
// the stop and runs passes until none is pending. Lateness is mostly made by setting the time of
// the stop request back; only the exit test sits out the real wait. The tests share one variable,
// the list of captured log lines, which has to be cleared before each capture.
Q_DECLARE_METATYPE(ShutdownReason)
Q_DECLARE_METATYPE(TakeLeftAt)

namespace {

// True only if every byte was accepted. The file is closed on return, so the content is there for
// whatever the caller runs next.
bool writeFile(const QString &path, const QByteArray &content)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A missing file reads as empty, so comparing with a text that is not empty also proves that the
// file exists.
QByteArray readFile(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The controller's passes, as its timer runs them, until nothing is left
// to finish: a clip's file step runs on a thread of its own.
bool passesUntilFinished(RecordingController &controller)
{
	// finishStoppedRecordings() returns whether something is still pending; true lets it give up
	// on clips past their time limit. qWaitFor() processes events between passes and gives up
	// after ten seconds, which makes the result false.
	return QTest::qWaitFor([&controller]() { return !controller.finishStoppedRecordings(true); }, 10000);
}

// Global because the log handler is a plain function. Tests clear it before they install
// captureLog().
QStringList logged;

// Keeps the formatted text whatever its level. A message longer than the buffer is cut at 4095
// bytes.
void captureLog(int, const char *format, va_list args, void *)
{
	char line[4096];
	vsnprintf(line, sizeof(line), format, args);
	logged.append(QString::fromUtf8(line));
}

} // namespace

// The helper at the end is private but no slot, so Qt Test does not run it as a test.
class TestFinalisation : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void moveNeverReplaces();
	void outcomesOfThePass_data();
	void outcomesOfThePass();
	void aPassWithoutTargetsHasNothingPending();
	void notesCarryTheSetupWarnings();
	void aFileShortOfWhatItsWriterWasSentNeedsAttention();
	void aTimedOutClipIsWatchedForAMinute();
	void aLateClipNeverReplacesANewerOne();
	void aCollectionSwitchFinishesOffTheDashboard();
	void exitWaitsThenLeavesTheRestForRecovery_data();
	void exitWaitsThenLeavesTheRestForRecovery();

private:
	// A clip as the writer left it: reserved name, working folder and file.
	std::unique_ptr<ClipRecording> stoppedClip(const QString &folder, bool hls, const QByteArray &content);
};

void TestFinalisation::moveNeverReplaces()
{
	QTemporaryDir dir;
	// The same source is tried against every occupied name first and moved last, so each refusal
	// also has to leave it where it is.
	const QString source = dir.filePath(QStringLiteral("take.mkv"));
	QVERIFY(writeFile(source, "take"));

	const QString existing = dir.filePath(QStringLiteral("existing.mkv"));
	QVERIFY(writeFile(existing, "keep me"));
	QCOMPARE(moveWithoutReplacing(source, existing), MoveResult::TargetExists);
	QCOMPARE(readFile(existing), QByteArray("keep me"));

	// Anything that holds the name counts as taken, whatever its kind: here an empty folder stands
	// in the way of a file.
	const QString folder = dir.filePath(QStringLiteral("folder.mkv"));
	QVERIFY(QDir().mkdir(folder));
	QCOMPARE(moveWithoutReplacing(source, folder), MoveResult::TargetExists);

	const QString dangling = dir.filePath(QStringLiteral("link.mkv"));
	// The link points to nothing. A check that follows links would call the name free, and the
	// move would then replace the link.
	QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dangling));
	QCOMPARE(moveWithoutReplacing(source, dangling), MoveResult::TargetExists);
	// Asks about the link itself; exists() would follow it and return false even though it is
	// still there.
	QVERIFY(QFileInfo(dangling).isSymLink());

	// A failure says why in the system's words, for the log.
	QString osError;
	// A missing source is Failed, not TargetExists, so a caller can tell a taken name from a move
	// that cannot work.
	QCOMPARE(moveWithoutReplacing(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("x")),
				      &osError),
		 MoveResult::Failed);
	QCOMPARE(osError, QStringLiteral("No such file or directory"));

	const QString free = dir.filePath(QStringLiteral("saved.mkv"));
	QCOMPARE(moveWithoutReplacing(source, free), MoveResult::Moved);
	QCOMPARE(readFile(free), QByteArray("take"));
	// The source name is gone afterwards, so this was a move and not a copy.
	QVERIFY(!QFileInfo::exists(source));

	// Folders move whole (an HLS recording), and never onto another folder.
	const QString working = dir.filePath(QStringLiteral(".tandrel-abc"));
	QVERIFY(QDir().mkdir(working));
	QVERIFY(writeFile(working + QStringLiteral("/index.m3u8"), "#EXTM3U"));
	// The target is an empty folder, which a plain rename() would replace on POSIX systems. The
	// refusal has to come from the move itself.
	QCOMPARE(moveWithoutReplacing(working, folder), MoveResult::TargetExists);
	QCOMPARE(moveWithoutReplacing(working, dir.filePath(QStringLiteral("Take.hls"))), MoveResult::Moved);
	QCOMPARE(readFile(dir.filePath(QStringLiteral("Take.hls/index.m3u8"))), QByteArray("#EXTM3U"));
	QVERIFY(!QFileInfo::exists(working));

	// The saved folder has the permissions of any folder the user makes
	// there, not the owner-only ones of the working folder. A common umask
	// (group and others may read) makes the two differ.
	const mode_t userMask = umask(022);
	// Under a mask of 022 this folder gets 0755, while the working folder made next gets 0700. The
	// move has to turn the second into the first.
	const QString probe = dir.filePath(QStringLiteral("made by the user"));
	QVERIFY(QDir().mkdir(probe));
	const QString secondWorking = dir.filePath(QStringLiteral(".tandrel-def"));
	QVERIFY(QDir().mkdir(secondWorking, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
	QVERIFY(writeFile(secondWorking + QStringLiteral("/index.m3u8"), "#EXTM3U"));
	const QString saved = dir.filePath(QStringLiteral("Take 2.hls"));
	QCOMPARE(moveWithoutReplacing(secondWorking, saved), MoveResult::Moved);
	// The mask belongs to the whole process, so it is put back as soon as the move is done.
	umask(userMask);
	QCOMPARE(QFileInfo(saved).permissions(), QFileInfo(probe).permissions());
}

// The folder has to exist already. The working folder's name is fixed, so two clips in one folder
// would share it; tests with several clips give each its own. videoWritten is left to the caller,
// as it decides whether there is anything to save.
std::unique_ptr<ClipRecording> TestFinalisation::stoppedClip(const QString &folder, bool hls, const QByteArray &content)
{
	auto clip = createClipRecording();
	clip->isHls = hls;
	clip->reservation.setName(folder, QStringLiteral("Take"),
				  hls ? QStringLiteral(".hls") : QStringLiteral(".mkv"));
	// Reserving puts a marker beside the final path, such as Take.mkv.tandrel.lock, which the pass
	// has to remove.
	if (!clip->reservation.reserveUniquePath())
		return nullptr;
	clip->workingFolder = folder + QStringLiteral("/.tandrel-work");
	QDir().mkdir(clip->workingFolder);
	clip->workingFile = clip->workingFolder + (hls ? QStringLiteral("/index.m3u8") : QStringLiteral("/Take.mkv"));
	writeFile(clip->workingFile, content);
	// This is what a pass waits for. Tests of a clip that still records set it back to false.
	clip->stopped = true;
	return clip;
}

void TestFinalisation::outcomesOfThePass_data()
{
	QTest::addColumn<bool>("hls");
	QTest::addColumn<QByteArray>("content");
	QTest::addColumn<bool>("segment");
	QTest::addColumn<bool>("stopping");
	QTest::addColumn<bool>("videoWritten");
	QTest::addColumn<int>("stopCode");
	QTest::addColumn<QString>("status");
	// Says what the user is sent to look at: nothing, the working file or the whole working
	// folder.
	QTest::addColumn<QString>("checked"); // "", "file" or "folder"

	// Complete in both respects: it has the end marker and names seg0.ts, the segment the test
	// writes when asked to.
	const QByteArray finished("#EXTM3U\nseg0.ts\n#EXT-X-ENDLIST\n");
	QTest::newRow("saved") << false << QByteArray("video") << false << true << true << 0 << QStringLiteral("Saved")
			       << QString();
	QTest::newRow("saved hls") << true << finished << true << true << true << 0 << QStringLiteral("Saved")
				   << QString();
	// The file has content, so its size alone does not decide: without written video the clip is
	// dropped.
	QTest::newRow("no video reached the file")
		<< false << QByteArray("audio only") << false << true << false << 0
		<< QStringLiteral("Stopped before any video was written") << QString();
	QTest::newRow("hls without video") << true << QByteArray("#EXTM3U\n") << true << true << false << 0
					   << QStringLiteral("Stopped before any video was written") << QString();
	// Same file as in the "saved" row; the stop code alone turns it into one to check.
	QTest::newRow("stop code") << false << QByteArray("video") << false << true << true << -4
				   << QStringLiteral("Recording stopped with OBS error -4.") << QStringLiteral("file");
	// Differs from the "saved" row only in that no stop was requested, so an output that ended by
	// itself is not called saved.
	QTest::newRow("stopped unasked") << false << QByteArray("video") << false << false << true << 0
					 << QStringLiteral("Stopped before a playable file could be confirmed")
					 << QStringLiteral("file");
	// There is nothing to look at in an empty file, so the message names no path.
	QTest::newRow("empty file") << false << QByteArray() << false << true << true << 0
				    << QStringLiteral("The recording writer did not produce a file.") << QString();
	// The segment is there but the playlist lacks its end marker.
	QTest::newRow("unfinished playlist")
		<< true << QByteArray("#EXTM3U\nseg0.ts\n") << true << true << true << 0
		<< QStringLiteral("OBS did not finish the HLS playlist and video segments.") << QStringLiteral("file");
	// The reverse case: the playlist is closed, but the segment it names is not on disk.
	QTest::newRow("playlist without segments")
		<< true << finished << false << true << true << 0
		<< QStringLiteral("OBS did not finish the HLS playlist and video segments.") << QStringLiteral("file");
	// Unlike the empty MKV, there are segments left that may be worth having, so the user is sent
	// to the folder instead of the empty playlist.
	QTest::newRow("empty playlist beside segments")
		<< true << QByteArray() << true << true << true << 0
		<< QStringLiteral("The recording writer did not produce a file.") << QStringLiteral("folder");
}

void TestFinalisation::outcomesOfThePass()
{
	QFETCH(bool, hls);
	QFETCH(QByteArray, content);
	QFETCH(bool, segment);
	QFETCH(bool, stopping);
	QFETCH(bool, videoWritten);
	QFETCH(int, stopCode);
	QFETCH(QString, status);
	QFETCH(QString, checked);

	QTemporaryDir dir;
	auto clip = stoppedClip(dir.path(), hls, content);
	QVERIFY(clip);
	if (segment)
		QVERIFY(writeFile(clip->workingFolder + QStringLiteral("/seg0.ts"), "segment"));
	clip->videoWritten = videoWritten;
	clip->stopCode = stopCode;
	// The paths are copied here because begin() takes the clip over and the pass lets go of it.
	const QString workingFile = clip->workingFile;
	const QString workingFolder = clip->workingFolder;
	const QString marker = clip->reservation.finalPath() + QStringLiteral(".tandrel.lock");
	QVERIFY(QFileInfo::exists(marker));
	RecordingController controller;
	RecordingTarget &target = ControllerTestAccess::target(controller, QStringLiteral("u"));
	// An earlier clip ended the other way: the pass must settle the mark.
	const bool saved = status == QStringLiteral("Saved");
	endClip(target, saved ? ClipOutcome::Failed : ClipOutcome::Saved);
	target.life.begin(std::move(clip), monotonicNow());
	// Skipped for the row about a clip that stopped unasked; it has to come after begin(), as it
	// concerns the clip just handed over.
	if (stopping)
		target.life.requestStop(monotonicNow());
	QVERIFY(passesUntilFinished(controller));

	QVERIFY(!target.life.clip());
	QVERIFY(!target.life.isStopping());
	QCOMPARE(target.life.isSaved(), saved);
	QVERIFY2(!QFileInfo::exists(marker), "the reservation is released in every outcome");
	if (saved) {
		QCOMPARE(target.detail, status);
		QCOMPARE(controller.savedCount(), 1u);
		QVERIFY(!target.life.needsAttention());
		// An HLS recording is saved as a folder, but the card points to the playlist in it, the
		// file that can be opened.
		QCOMPARE(target.filePath, hls ? dir.filePath(QStringLiteral("Take.hls/index.m3u8"))
					      : dir.filePath(QStringLiteral("Take.mkv")));
		QCOMPARE(readFile(target.filePath), content);
		QVERIFY(!QFileInfo::exists(workingFolder));
	} else if (status == QStringLiteral("Stopped before any video was written")) {
		QCOMPARE(target.detail, status);
		// Clips without video are counted apart: they are neither saved nor in need of attention.
		QCOMPARE(ControllerTestAccess::notWrittenCount(controller), 1u);
		QVERIFY(!target.life.needsAttention());
		QVERIFY(target.filePath.isEmpty());
		QVERIFY2(!QFileInfo::exists(workingFolder), "nothing is left of a clip without video");
	} else {
		QVERIFY(target.life.needsAttention());
		// Turns the row's keyword into the path, which must be both the card's file and the one
		// named in its text.
		const QString review = checked == QStringLiteral("file")     ? workingFile
				       : checked == QStringLiteral("folder") ? workingFolder
									     : QString();
		QCOMPARE(target.filePath, review);
		const QString expected = review.isEmpty() ? status
							  : status + QStringLiteral("\nCheck the working file at %1")
									     .arg(QDir::toNativeSeparators(review));
		QCOMPARE(target.detail, expected);
		QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Take.mkv"))));
		if (!review.isEmpty())
			QVERIFY2(QFileInfo::exists(review), "what the user is sent to check is still there");
	}
}

void TestFinalisation::aPassWithoutTargetsHasNothingPending()
{
	RecordingController controller;
	QVERIFY(!controller.finishStoppedRecordings(true));
	// A target whose clip has ended counts as nothing to do, just like having no targets.
	endClip(ControllerTestAccess::target(controller, QStringLiteral("no clip")), ClipOutcome::Saved);
	QVERIFY(!controller.finishStoppedRecordings(false));

	// A clip still running is pending until it stops or times out.
	QTemporaryDir dir;
	auto clip = stoppedClip(dir.path(), false, "video");
	clip->stopped = false;
	RecordingTarget &target = ControllerTestAccess::target(controller, QStringLiteral("running"));
	target.life.begin(std::move(clip), 0);
	target.life.requestStop(monotonicNow());
	// Right after the request the clip is within its time, so it is pending with and without the
	// timeout.
	QVERIFY(controller.finishStoppedRecordings(true));
	QVERIFY(controller.finishStoppedRecordings(false));
	// Sets the request back to just over 5'000'000'000 before now, past the limit, so the test
	// need not wait.
	askedToStopAt(target, monotonicNow() - 5'000'000'001);
	// Has to come before the pass with the timeout, which ends the waiting.
	QVERIFY2(controller.finishStoppedRecordings(false), "without the timeout it keeps waiting");
	QVERIFY(!controller.finishStoppedRecordings(true));
	QVERIFY(target.detail.startsWith(QStringLiteral("File did not finish in time")));

	// One whose output did stop is saved, however late the pass sees it.
	QTemporaryDir lateDir;
	auto late = stoppedClip(lateDir.path(), false, "video");
	late->videoWritten = true;
	RecordingTarget &lateTarget = ControllerTestAccess::target(controller, QStringLiteral("seen late"));
	lateTarget.life.begin(std::move(late), 0);
	// Further past the limit than the clip above, yet saved: that the output has stopped counts
	// for more than how long it took.
	lateTarget.life.requestStop(monotonicNow() - 6'000'000'000);
	QVERIFY(passesUntilFinished(controller));
	QCOMPARE(lateTarget.detail, QStringLiteral("Saved"));
	QVERIFY(QFileInfo::exists(lateTarget.filePath));
}

void TestFinalisation::notesCarryTheSetupWarnings()
{
	QTemporaryDir dir;
	auto clip = stoppedClip(dir.path(), false, "video");
	clip->videoWritten = true;
	// Each note goes on a line of its own below the status, in the order given here.
	clip->notes = {QStringLiteral("OBS recording format unavailable for ISO. Used MKV."),
		       QStringLiteral("OBS audio encoder unavailable for ISO. Used AAC.")};
	RecordingController controller;
	RecordingTarget &target = ControllerTestAccess::target(controller, QStringLiteral("u"));
	target.life.begin(std::move(clip), 0);
	target.life.requestStop(monotonicNow());
	QVERIFY(passesUntilFinished(controller));
	QCOMPARE(target.detail, QStringLiteral("Saved\nOBS recording format unavailable for ISO. Used MKV.\n"
					       "OBS audio encoder unavailable for ISO. Used AAC."));
}

// A stop without an error does not make a whole file: one that holds much
// less than its writer was sent ended early, and is not called saved.
void TestFinalisation::aFileShortOfWhatItsWriterWasSentNeedsAttention()
{
	// The sizes are 25 and 90 percent of what was sent, then 33 percent. The last is saved despite
	// its low share, because so little was sent that the share says nothing.
	const struct {
		int fileBytes;
		uint64_t sentBytes;
		bool saved;
	} cases[] = {
		{100 * 1024, 400 * 1024, false}, // a quarter of it reached the disk
		{360 * 1024, 400 * 1024, true},  // within the container's and the buffers' noise
		{20 * 1024, 60 * 1024, true},    // too small a take to judge
	};
	for (const auto &entry : cases) {
		QTemporaryDir dir;
		// The content is a run of one letter, as only its length matters here.
		auto clip = stoppedClip(dir.path(), false, QByteArray(entry.fileBytes, 'v'));
		QVERIFY(clip);
		clip->videoWritten = true;
		clip->sentBytes = entry.sentBytes;
		const QString workingFile = clip->workingFile;
		RecordingController controller;
		RecordingTarget &target = ControllerTestAccess::target(controller, QStringLiteral("u"));
		target.name = QStringLiteral("Camera");
		target.life.begin(std::move(clip), 0);
		target.life.requestStop(monotonicNow());
		logged.clear();
		// The handler is set for the whole process, so it is in place only while the passes run.
		base_set_log_handler(captureLog, nullptr);
		const bool finished = passesUntilFinished(controller);
		// Passing null brings back the default handler. It happens before the result is checked,
		// because a failing QVERIFY leaves the function at once.
		base_set_log_handler(nullptr, nullptr);
		QVERIFY(finished);
		QCOMPARE(target.life.isSaved(), entry.saved);
		if (entry.saved)
			continue;
		QVERIFY(target.life.needsAttention());
		// The card puts the path on a second line; the log entry checked below has the same words
		// joined by a blank.
		QCOMPARE(target.detail, QStringLiteral("The recording writer could not write the whole file. The "
						       "recording is incomplete.\nCheck the working file at %1")
						.arg(QDir::toNativeSeparators(workingFile)));
		// The log says which take, and where, on one line.
		QVERIFY2(logged.contains(
				 QStringLiteral("[Tandrel] Camera: The recording writer could not write the whole "
						"file. The recording is incomplete. Check the working file at %1")
					 .arg(QDir::toNativeSeparators(workingFile))),
			 qPrintable(logged.join(QLatin1Char('|'))));
		// The incomplete file is left as it was, neither cut nor deleted.
		QCOMPARE(QFileInfo(workingFile).size(), qint64(entry.fileBytes));
	}
}

// The card says "Needs attention" at the limit, but the output keeps its
// chance: stopped within the minute it is saved after all, and the card and
// the run's summary say so; otherwise it is stopped and its file stays.
void TestFinalisation::aTimedOutClipIsWatchedForAMinute()
{
	QTemporaryDir dir;
	RecordingController controller;
	// Both clips time out in the same way; what happens to their outputs afterwards sets them
	// apart.
	for (const char *uuid : {"stops late", "never stops"}) {
		const QString folder = dir.filePath(QString::fromUtf8(uuid));
		QVERIFY(QDir().mkpath(folder));
		auto clip = stoppedClip(folder, false, "video");
		QVERIFY(clip);
		clip->stopped = false;
		clip->videoWritten = true;
		RecordingTarget &target = ControllerTestAccess::target(controller, QString::fromUtf8(uuid));
		target.life.begin(std::move(clip), 0);
		target.life.requestStop(monotonicNow() - 5'000'000'001);
	}
	// A clip that timed out is still watched but no longer pending, so the pass reports nothing
	// left to do.
	QVERIFY(!controller.finishStoppedRecordings(true));
	// As the run's end shows it.
	ControllerTestAccess::showResult(controller, controller.finishedRunSummary(), true);
	QCOMPARE(controller.resultText(), QStringLiteral("0 files saved."));
	RecordingTarget &late = ControllerTestAccess::target(controller, QStringLiteral("stops late"));
	RecordingTarget &never = ControllerTestAccess::target(controller, QStringLiteral("never stops"));
	for (RecordingTarget *target : {&late, &never}) {
		QVERIFY(target->life.needsAttention());
		QVERIFY(target->detail.startsWith(
			QStringLiteral("File did not finish in time\nCheck the working file at ")));
		// The clip is kept as the late clip, so a later pass can still notice that its output
		// stopped.
		QVERIFY(target->life.lateClip());
		QVERIFY(QFileInfo::exists(target->filePath));
	}
	// Kept for the end, where the card has to show the same path as now.
	const QString neverWorking = never.filePath;

	// The output stops during the watch, while the other clip's minute is declared over without
	// waiting for it.
	late.life.lateClip()->stopped = true;
	endLateWatch(never);
	QVERIFY(passesUntilFinished(controller));
	QVERIFY(!late.life.needsAttention());
	QVERIFY(late.life.isSaved());
	QCOMPARE(late.detail, QStringLiteral("Saved"));
	QVERIFY(!late.life.lateClip());
	QCOMPARE(readFile(late.filePath), QByteArray("video"));
	// The card has moved on from the working folder to the final name.
	QVERIFY(!late.filePath.contains(QStringLiteral(".tandrel-")));
	// The text went from "0 files saved." to this without showResult() being called again, so the
	// pass itself renews the summary.
	QCOMPARE(controller.resultText(), QStringLiteral("1 file saved."));

	QVERIFY2(!never.life.lateClip(), "the watch ends after its minute");
	QVERIFY(never.life.needsAttention());
	QCOMPARE(never.filePath, neverWorking);
	QVERIFY2(QFileInfo::exists(neverWorking), "the working file stays where the card says");
}

// The target was taken off and added back while its last clip was watched:
// when that clip stops, its file is saved, and the clip recording now goes
// on as the card's clip.
void TestFinalisation::aLateClipNeverReplacesANewerOne()
{
	QTemporaryDir dir;
	RecordingController controller;
	RecordingTarget &target = ControllerTestAccess::target(controller, QStringLiteral("u"));
	QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("late"))));
	auto late = stoppedClip(dir.filePath(QStringLiteral("late")), false, "late");
	QVERIFY(late);
	late->stopped = false;
	late->videoWritten = true;
	// A plain pointer, since begin() takes ownership. It is used only while the target still holds
	// the clip.
	ClipRecording *lateClip = late.get();
	target.life.begin(std::move(late), 0);
	target.life.requestStop(monotonicNow() - 5'000'000'001);
	// The timeout turns the clip into the late clip, which leaves the place of the card's clip
	// free for the next one.
	QVERIFY(!controller.finishStoppedRecordings(true));
	QCOMPARE(target.life.lateClip(), lateClip);

	QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("newer"))));
	auto newer = stoppedClip(dir.filePath(QStringLiteral("newer")), false, "newer");
	QVERIFY(newer);
	newer->stopped = false;
	ClipRecording *newerClip = newer.get();
	// Stands for the target being added back. The late clip is still held while the new one
	// begins.
	target.life.putBack();
	target.life.begin(std::move(newer), monotonicNow());
	const QString newerWorking = newerClip->workingFile;

	lateClip->stopped = true;
	// Stays true only if every pass below reports something pending. A single false would mean
	// that the newer clip was taken for finished.
	bool newerStillRecords = true;
	// passesUntilFinished() would run into its time limit here, because the newer clip keeps the
	// passes pending. The wait is for the late clip to be let go instead.
	QVERIFY(QTest::qWaitFor(
		[&]() {
			newerStillRecords &= controller.finishStoppedRecordings(true);
			return !target.life.lateClip();
		},
		10000));
	QVERIFY2(newerStillRecords, "the newer clip still records");
	QCOMPARE(target.life.clip(), newerClip);
	QVERIFY(target.life.isRecording());
	QCOMPARE(readFile(dir.filePath(QStringLiteral("late/Take.mkv"))), QByteArray("late"));
	QCOMPARE(controller.savedCount(), 1u);
	// Both clips are called Take.mkv in their own folders, so the contents show which file went
	// where.
	QCOMPARE(readFile(newerWorking), QByteArray("newer"));
	QVERIFY2(!QFileInfo::exists(dir.filePath(QStringLiteral("newer/Take.mkv"))), "the newer clip is not finished");
}

// OBS keeps running through a collection switch: the clips leave the
// dashboard, finish, and the new collection's status line counts them.
void TestFinalisation::aCollectionSwitchFinishesOffTheDashboard()
{
	QTemporaryDir dir;
	RecordingController controller;
	// The switch is expected to leave a run that is finishing, so one is started first.
	ControllerTestAccess::run(controller).startRecording(false, false);
	// Each word serves as folder name, target id and file content, so every file can be traced to
	// its clip.
	const QByteArray contents[] = {"saved", "failed"};
	for (const QByteArray &name : contents) {
		QVERIFY(QDir().mkpath(dir.filePath(QString::fromLatin1(name))));
		auto clip = stoppedClip(dir.filePath(QString::fromLatin1(name)), false, name);
		QVERIFY(clip);
		clip->stopped = false;
		clip->videoWritten = true;
		ControllerTestAccess::target(controller, QString::fromLatin1(name)).life.begin(std::move(clip), 0);
	}
	// A target without a clip under way. It shows that only targets with something to finish leave
	// the dashboard.
	endClip(ControllerTestAccess::target(controller, QStringLiteral("idle")), ClipOutcome::Saved);

	ControllerTestAccess::shutdown(controller, ShutdownReason::CollectionSwitch);
	QVERIFY(controller.run().isFinishing());
	// The two recording targets moved to the background; the idle one is what remains in the other
	// list.
	QCOMPARE(controller.backgroundTargets().size(), size_t(2));
	QCOMPARE(controller.targets().size(), size_t(1));
	QVERIFY2(controller.finishStoppedRecordings(true), "still finishing in the background");

	for (RecordingTarget &target : ControllerTestAccess::backgroundTargets(controller)) {
		target.life.clip()->stopped = true;
		// The records are told apart by their folder. An error code on one gives the run one saved
		// and one failed clip.
		if (target.life.clip()->workingFile.endsWith(QStringLiteral("failed/.tandrel-work/Take.mkv")))
			target.life.clip()->stopCode = -2;
	}
	QVERIFY(passesUntilFinished(controller));
	QVERIFY2(controller.backgroundTargets().empty(), "finished records are let go");
	QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("saved/Take.mkv"))));
	QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("failed/.tandrel-work/Take.mkv"))));
	// A failed clip off the dashboard has no card to show its message, so the summary points to
	// the log.
	QCOMPARE(controller.finishedRunSummary(),
		 QStringLiteral("1 file saved. 1 no longer on the dashboard need attention; see the log."));
}

void TestFinalisation::exitWaitsThenLeavesTheRestForRecovery_data()
{
	// Both reasons go through the same wait; what differs is the note left in the manifest.
	QTest::addColumn<ShutdownReason>("reason");
	QTest::addColumn<TakeLeftAt>("noted");
	QTest::newRow("exit") << ShutdownReason::Exit << TakeLeftAt::Exit;
	QTest::newRow("profile switch") << ShutdownReason::ProfileSwitch << TakeLeftAt::ProfileSwitch;
}

// At exit (or a profile switch) OBS waits up to five seconds for the files;
// a clip not saved by then is named in the log and stays, with its manifest
// noting when it was left, for the recovery.
void TestFinalisation::exitWaitsThenLeavesTheRestForRecovery()
{
	QFETCH(ShutdownReason, reason);
	QFETCH(TakeLeftAt, noted);
	QTemporaryDir dir;
	RecordingController controller;
	ControllerTestAccess::run(controller).startRecording(false, false);
	QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a"))));
	QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("b"))));
	auto finished = stoppedClip(dir.filePath(QStringLiteral("a")), false, "finished");
	auto stuck = stoppedClip(dir.filePath(QStringLiteral("b")), false, "stuck");
	QVERIFY(finished && stuck);
	// This clip can be saved at once, the other one does not stop at all. The wait has to deliver
	// the first in spite of the second.
	finished->videoWritten = true;
	stuck->stopped = false;
	const QString stuckFile = stuck->workingFile;
	const QString stuckFolder = stuck->workingFolder;
	stuck->take.finalPath = dir.filePath(QStringLiteral("b/Take.mkv"));
	stuck->take.fileType = FileType::Mkv;
	stuck->take.runNumber = 1;
	// stoppedClip() writes no manifest, so the test puts one into the working folder for the
	// shutdown to update.
	QVERIFY(writeTakeManifest(stuckFolder, stuck->take));
	ControllerTestAccess::target(controller, QStringLiteral("a")).life.begin(std::move(finished), 0);
	RecordingTarget &stuckTarget = ControllerTestAccess::target(controller, QStringLiteral("b"));
	stuckTarget.name = QStringLiteral("Camera");
	stuckTarget.life.begin(std::move(stuck), 0);

	logged.clear();
	base_set_log_handler(captureLog, nullptr);
	QElapsedTimer waited;
	waited.start();
	// Returns only when the waiting is over, so no passes are run by the test here.
	ControllerTestAccess::shutdown(controller, reason);
	const qint64 waitedMs = waited.elapsed();
	base_set_log_handler(nullptr, nullptr);

	// The stuck clip uses up the whole wait. Less than five seconds would mean it was given up
	// early.
	QVERIFY2(waitedMs >= 5000, qPrintable(QString::number(waitedMs)));
	// Nothing is left to the controller, not even the clip that was not saved; from here on only
	// its files and manifest tell of it.
	QVERIFY(controller.targets().empty());
	QVERIFY(!controller.run().isFinishing());
	QCOMPARE(readFile(dir.filePath(QStringLiteral("a/Take.mkv"))), QByteArray("finished"));
	QCOMPARE(readFile(stuckFile), QByteArray("stuck"));
	QVERIFY(logged.contains(QStringLiteral("[Tandrel] Camera: Not saved in time; left for recovery in %1")
					.arg(QDir::toNativeSeparators(stuckFile))));
	TakeManifest left;
	QVERIFY(readTakeManifest(stuckFolder, &left));
	// The outcome stays open, as the clip was neither saved nor judged. The reason for leaving it
	// is recorded separately.
	QCOMPARE(left.outcome, TakeOutcome::Open);
	QCOMPARE(left.leftAt, noted);
}

// Sets up the application object whose events the waits above process.
QTEST_MAIN(TestFinalisation)
#include "test-finalisation.moc"
