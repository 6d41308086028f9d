// SPDX-License-Identifier: GPL-2.0-or-later
// What the dashboard says about the recordings after a refresh: each card's
// pill, tooltip, name, pattern lines and duration, the counters and the
// status line, from the targets and their clips.
#include "controller-test-access.hpp"
#include "fake-host.hpp"
#include "ui/dock.hpp"
#include "widget-lookup.hpp"

#include "engine/clip-recording.hpp"
#include "text/module-text.hpp"
#include "ui/recording-card.hpp"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <string>

namespace {

// Offers what each test's dock shows; it outlives every dock.
FakeHost playedHost;

// Ties the pieces together: the offered entry, the target, the selection, the overrides and the
// dock's card map all find Cam by this uuid.
const QString camUuid = QStringLiteral("u-cam");
// One second in nanoseconds, the unit in which the clip times are handed over.
constexpr int64_t second = 1'000'000'000;

// One target configuration on a dock whose only entry is the source "Cam".
using Setup = std::function<void(Dock &, RecordingController &, RecordingTarget &)>;

// What a user could read off the dock after a refresh, taken from the widgets and not from the
// snapshot; an empty status means the status line is hidden.
struct Shown {
	QString pill;
	QString tooltip;
	QString counters;
	QString status;
};

DashboardItem cam()
{
	return {camUuid, QStringLiteral("Cam"), QStringLiteral("Video Capture Device"), false};
}

// The dock of a loaded collection whose only entry is Cam; the settings are
// taken from the dock's own controls, as a user sets them.
void prepare(Dock &dock, RecordingController &controller)
{
	// The host is shared by the tests, and one of them installs a function holding a reference to
	// its own controller. Clearing it first keeps a later dock from calling into a controller that
	// no longer exists.
	playedHost.offers = {};
	playedHost.offered = {cam()};
	controller.useHost(playedHost);
	controller.setLoaded(true);
	dock.setEnabled(true);
	// The expected file names rest on these two settings: with Mkv and this pattern the first clip
	// of Cam is "Cam_01.mkv".
	dock.settingsControls().fileType->setCurrentIndex(int(FileType::Mkv));
	dock.settingsControls().pattern->setText(QStringLiteral("{source}_{clip}"));
	ControllerTestAccess::offeredItems(controller) = {cam()};
	ControllerTestAccess::selection(controller) = {camUuid};
}

// Hands out the controller's own record by reference, so whatever a setup writes through it is
// what the next snapshot shows. The reference must not be used once the targets are cleared.
RecordingTarget &targetFor(RecordingController &controller)
{
	RecordingTarget &target = ControllerTestAccess::target(controller, camUuid);
	target.uuid = camUuid;
	target.name = QStringLiteral("Cam");
	return target;
}

// A clip that has started; `lastVideoAgo` < 0: no video packet yet.
void giveClip(RecordingTarget &target, int64_t startedAgo, int64_t lastVideoAgo)
{
	// Read once, so the clip's start and its last packet are measured back from the same instant.
	const int64_t now = monotonicNow();
	// The packet time is set while the clip is still held here; begin() takes ownership, and the
	// local pointer is empty afterwards.
	auto clip = createClipRecording();
	if (lastVideoAgo >= 0)
		clip->lastVideoPacketTime = now - lastVideoAgo;
	target.life.begin(std::move(clip), now - startedAgo);
}

QFrame *cardOf(Dock &dock, const QString &name)
{
	return findByAccessibleName<QFrame>(&dock, QStringLiteral("Recording card: %1").arg(name));
}

// Finds the line by its place as the last item of the dock's main layout; a widget added below it
// would break this lookup and the tests that read the status.
QLabel *statusLine(Dock &dock)
{
	auto *main = qobject_cast<QVBoxLayout *>(dock.layout());
	return qobject_cast<QLabel *>(main->itemAt(main->count() - 1)->widget());
}

// Joins the three counter texts in a fixed order, for example "1 Selected, 0 Recording, 0
// Attention". The translation test splits its expected value at the same ", ".
QString counters(Dock &dock)
{
	QStringList texts;
	for (const char *name : {"Selected", "Recording", "Attention"})
		texts.append(findByAccessibleName<QLabel>(&dock, QString::fromLatin1(name))->text());
	return texts.join(QStringLiteral(", "));
}

Shown shownFor(Dock &dock)
{
	// A missing card becomes the text "(no card)", so the comparison fails with a readable message
	// instead of a crash.
	QFrame *card = cardOf(dock, QStringLiteral("Cam"));
	auto *pill = card ? card->findChild<QLabel *>(QStringLiteral("tandrelCardStatus")) : nullptr;
	QLabel *status = statusLine(dock);
	// isHidden() asks for the label's own state; the dock is not shown in these tests, so
	// isVisible() would be false for any label in it.
	return {pill ? pill->text() : QStringLiteral("(no card)"), pill ? pill->toolTip() : QString(), counters(dock),
		status->isHidden() ? QString() : status->text()};
}

// Every text in a made-up language, the English one in guillemets, for as
// long as the object lives.
class PseudoLocale {
public:
	// Fills the table before the lookup is installed, so the first text asked for already finds
	// its marked form.
	PseudoLocale()
	{
		for (std::size_t i = 0; i < builtinTextCount; i++)
			texts()[builtinTexts[i].key] = "«" + std::string(builtinTexts[i].english) + "»";
		setModuleTextLookup(lookup);
	}
	// Takes the lookup out again; the other tests in this program expect plain English.
	~PseudoLocale() { setModuleTextLookup(nullptr); }
	// With a copy around, the first of the two to be destroyed would remove the lookup while the
	// other still counted on it.
	PseudoLocale(const PseudoLocale &) = delete;
	PseudoLocale &operator=(const PseudoLocale &) = delete;

	// The marks enclose the finished text, numbers included: "1 Selected" becomes "«1 Selected»".
	static QString of(const QString &english) { return QStringLiteral("«") + english + QStringLiteral("»"); }

private:
	// A static table, because lookup() hands out pointers into its strings and callers may still
	// read them after it has returned.
	static std::map<std::string, std::string> &texts()
	{
		static std::map<std::string, std::string> all;
		return all;
	}
	// Static, so that it can be installed as a plain function. For an unknown key it returns false
	// and leaves the output untouched.
	static bool lookup(const char *key, const char **out)
	{
		const auto found = texts().find(key);
		if (found == texts().end())
			return false;
		*out = found->second.c_str();
		return true;
	}
};

// A hidden label reads as empty, so an empty string in a row stands for a line the card does not
// show.
QString labelText(QFrame *card, const char *objectName)
{
	auto *label = card->findChild<QLabel *>(QString::fromLatin1(objectName));
	// Elided labels keep their whole text as their accessible name.
	return label->isHidden() ? QString() : label->accessibleName();
}

} // namespace

// Lets a row carry a function. It is run later by the test, once that test's dock, controller and
// target exist.
Q_DECLARE_METATYPE(Setup)

class TestDashboardRefresh : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void stateCountersAndStatusLine_data();
	void stateCountersAndStatusLine();
	void statesKeepTheirMeaningInAnotherLanguage_data();
	void statesKeepTheirMeaningInAnotherLanguage();
	void nameAndPatternLines_data();
	void nameAndPatternLines();
	void finishingDisablesStartAndEditing();
	void markerButtonOnlyWhileRecording_data();
	void markerButtonOnlyWhileRecording();
	void skippedFramesShowOnTheCard_data();
	void skippedFramesShowOnTheCard();
	void cardsFollowTheEntriesAndStayInPlace();
	void aRemovedCardIsDeletedOutsideItsHandler();
};

// One table for two tests: the English one checks all columns, the one in another language takes
// the setup, the pill and the counters from it.
void TestDashboardRefresh::stateCountersAndStatusLine_data()
{
	QTest::addColumn<Setup>("setup");
	QTest::addColumn<QString>("pill");
	QTest::addColumn<QString>("tooltip");
	QTest::addColumn<QString>("counters");
	QTest::addColumn<QString>("status");

	const QString noVideo = QStringLiteral("No encoded video has arrived in the last 3 seconds.");
	QTest::newRow("idle, no record") << Setup([](Dock &, RecordingController &, RecordingTarget &) {}) << "Selected"
					 << ""
					 << "1 Selected, 0 Recording, 0 Attention" << "";
	// The clip runs but has no packet yet: the card says Starting, the status line counts it as
	// waiting for video, and the Recording counter stays at 0.
	QTest::newRow("starting") << Setup([](Dock &, RecordingController &controller, RecordingTarget &t) {
		ControllerTestAccess::run(controller).startRecording(false, false);
		giveClip(t, 0, -1);
		t.detail = QStringLiteral("Started");
	}) << "Starting" << "Started"
				  << "1 Selected, 0 Recording, 0 Attention" << "1 waiting for video.";
	// The last packet is 1 s old, within the 3 s allowed, so the target counts as recording.
	QTest::newRow("recording") << Setup([](Dock &, RecordingController &controller, RecordingTarget &t) {
		ControllerTestAccess::run(controller).startRecording(false, false);
		giveClip(t, 10 * second, 1 * second);
	}) << "Recording" << ""
				   << "1 Selected, 1 Recording, 0 Attention" << "";
	// At 3.5 s without a packet the limit of 3 s is passed: the target leaves the Recording
	// counter and joins Attention, although its clip is still running.
	QTest::newRow("no new video for more than 3 s")
		<< Setup([](Dock &, RecordingController &controller, RecordingTarget &t) {
			   ControllerTestAccess::run(controller).startRecording(false, false);
			   giveClip(t, 10 * second, 3 * second + second / 2);
		   })
		<< "No new video" << noVideo << "1 Selected, 0 Recording, 1 Attention"
		<< "1 with no new video.";
	// The last packet is 5 s old, which would be "No new video" in a running take; the pause comes
	// first, so nothing asks for attention.
	QTest::newRow("paused with OBS") << Setup([](Dock &, RecordingController &controller, RecordingTarget &t) {
		ControllerTestAccess::run(controller).startRecording(false, false);
		ControllerTestAccess::run(controller).setPaused(true);
		giveClip(t, 10 * second, 5 * second);
	}) << "Paused" << ""
					 << "1 Selected, 0 Recording, 0 Attention" << "Paused with OBS.";
	// A clip that ended with a restart pending is shown by what comes next: the tooltip tells of
	// the new resolution instead of the detail "Saved", and the target counts as waiting for
	// video.
	QTest::newRow("restarting") << Setup([](Dock &, RecordingController &controller, RecordingTarget &t) {
		ControllerTestAccess::run(controller).startRecording(false, false);
		ControllerTestAccess::savedCount(controller) = 1;
		endClip(t, ClipOutcome::Saved, true);
		t.detail = QStringLiteral("Saved");
	}) << "Restarting" << "Waiting for the new resolution to settle"
				    << "1 Selected, 0 Recording, 0 Attention" << "1 saved. 1 waiting for video.";
	// No clip has begun here; the phase alone gives the Waiting pill, and the tooltip is the
	// target's detail.
	QTest::newRow("waiting for video") << Setup([](Dock &, RecordingController &controller, RecordingTarget &t) {
		ControllerTestAccess::run(controller).startRecording(false, false);
		t.life.waitForVideo(0);
		t.detail = QStringLiteral("Waiting for video; check that this input is available in OBS");
	}) << "Waiting" << "Waiting for video; check that this input is available in OBS"
					   << "1 Selected, 0 Recording, 0 Attention" << "1 waiting for video.";
	// No run is started, so this also shows that a failed recording keeps asking for attention
	// outside a run.
	QTest::newRow("needs attention") << Setup([](Dock &, RecordingController &, RecordingTarget &t) {
		endClip(t, ClipOutcome::Failed);
		t.detail = QStringLiteral("The recording writer did not produce a file.");
	}) << "Needs attention" << "The recording writer did not produce a file."
					 << "1 Selected, 0 Recording, 1 Attention" << "One recording needs attention.";
	// The skipped frame is added on a new line of the tooltip and after the result in the status
	// line, in the singular for a count of 1.
	QTest::newRow("saved with one skipped frame")
		<< Setup([](Dock &, RecordingController &controller, RecordingTarget &t) {
			   ControllerTestAccess::resultText(controller) = QStringLiteral("1 file saved.");
			   endClip(t, ClipOutcome::Saved);
			   t.detail = QStringLiteral("Saved");
			   t.skippedFrames = 1;
		   })
		<< "Saved" << "Saved\n1 video frame skipped during encoding."
		<< "1 Selected, 0 Recording, 0 Attention"
		<< "1 file saved. 1 video frame skipped during encoding.";
	// With no detail set, the tooltip begins directly with the skipped frames, without an empty
	// line ahead of them.
	QTest::newRow("recording with 37 skipped frames")
		<< Setup([](Dock &, RecordingController &controller, RecordingTarget &t) {
			   ControllerTestAccess::run(controller).startRecording(false, false);
			   giveClip(t, 10 * second, 0);
			   t.skippedFrames = 37;
		   })
		<< "Recording" << "37 video frames skipped during encoding."
		<< "1 Selected, 1 Recording, 0 Attention"
		<< "37 video frames skipped during encoding.";
	QTest::newRow("stopped after the run") << Setup([](Dock &, RecordingController &, RecordingTarget &t) {
		endClip(t, ClipOutcome::Stopped);
		t.detail = QStringLiteral("Stopped before any video was written");
	}) << "Stopped" << "Stopped before any video was written"
					       << "1 Selected, 0 Recording, 0 Attention" << "";
}

void TestDashboardRefresh::stateCountersAndStatusLine()
{
	QFETCH(Setup, setup);
	// Declared before the dock, so it is destroyed after it; the dock works with a reference to
	// this controller.
	RecordingController controller;
	Dock dock(controller);
	prepare(dock, controller);
	// Runs after prepare(), so a setup may change any of the defaults made there, and before the
	// one refresh that is examined.
	setup(dock, controller, targetFor(controller));
	dock.renderDashboard(controller.snapshot());
	const Shown shown = shownFor(dock);
	QTEST(shown.pill, "pill");
	QTEST(shown.tooltip, "tooltip");
	QTEST(shown.counters, "counters");
	QTEST(shown.status, "status");
	// Drops the target, with any clip its setup began, while the dock and the controller still
	// exist.
	ControllerTestAccess::targets(controller).clear();
}

void TestDashboardRefresh::skippedFramesShowOnTheCard_data()
{
	QTest::addColumn<int>("skipped");
	QTest::addColumn<int>("frames");
	QTest::addColumn<QString>("shown");
	QTest::addColumn<bool>("attention");

	QTest::newRow("none skipped") << 0 << 3000 << QString() << false;
	QTest::newRow("one") << 1 << 3000 << QStringLiteral("1 frame skipped") << false;
	// 1 % of 3000 frames is 30, so 30 skipped is still plain and 31, in the next row, is the first
	// count in the attention colour.
	QTest::newRow("exactly 1 %") << 30 << 3000 << QStringLiteral("30 frames skipped") << false;
	QTest::newRow("above 1 %") << 31 << 3000 << QStringLiteral("31 frames skipped") << true;
	// With no frames counted there is no share to work out; any skipped frame is then above 1 % of
	// zero.
	QTest::newRow("skipped before any frame was counted") << 12 << 0 << QStringLiteral("12 frames skipped") << true;
}

// A card shows its frames skipped once there are any, in the attention
// colour above 1 % of its frames, and goes back when that is no longer so.
void TestDashboardRefresh::skippedFramesShowOnTheCard()
{
	QFETCH(int, skipped);
	QFETCH(int, frames);
	QFETCH(QString, shown);
	QFETCH(bool, attention);

	RecordingController controller;
	Dock dock(controller);
	prepare(dock, controller);
	RecordingTarget &target = targetFor(controller);
	endClip(target, ClipOutcome::Saved);
	target.detail = QStringLiteral("Saved");
	target.skippedFrames = uint64_t(skipped);
	target.frames = uint64_t(frames);
	dock.renderDashboard(controller.snapshot());

	QFrame *card = cardOf(dock, QStringLiteral("Cam"));
	QVERIFY(card);
	auto *label = card->findChild<QLabel *>(QStringLiteral("tandrelSkippedFrames"));
	QVERIFY(label);
	// isVisibleTo(card) tells whether the label would show if its card did, which works although
	// the dock is not on screen.
	QCOMPARE(label->isVisibleTo(card), !shown.isEmpty());
	QCOMPARE(label->text(), shown);
	QCOMPARE(label->styleSheet().contains(QStringLiteral("color")), attention);

	// Fewer skipped than 1 % of the frames after all: plain text again.
	target.frames = uint64_t(skipped) * 1000;
	// The frame count is now 1000 times the skipped count, a share of 0.1 %: 31 skipped of 31000,
	// where 310 would be the limit. In the row with none skipped both numbers are 0, which must
	// stay plain too.
	dock.renderDashboard(controller.snapshot());
	QVERIFY(label->styleSheet().isEmpty());
	ControllerTestAccess::targets(controller).clear();
}

void TestDashboardRefresh::statesKeepTheirMeaningInAnotherLanguage_data()
{
	stateCountersAndStatusLine_data();
}

// What a card does follows its state, never the state's name: in another
// language each state keeps its colours and the counters count the same.
void TestDashboardRefresh::statesKeepTheirMeaningInAnotherLanguage()
{
	QFETCH(Setup, setup);
	QFETCH(QString, pill);
	QFETCH(QString, counters);
	QString englishStyle;
	{
		// The English dock gets its own scope, so it is gone before the other language is switched
		// on and just its style sheet is carried over.
		RecordingController controller;
		Dock dock(controller);
		prepare(dock, controller);
		setup(dock, controller, targetFor(controller));
		dock.renderDashboard(controller.snapshot());
		englishStyle = dock.cards.value(camUuid)->statusPill()->styleSheet();
		ControllerTestAccess::targets(controller).clear();
	}

	// Comes before the controller and the dock, so that both are built with the marked texts, and
	// is destroyed after them, so that neither falls back to English while it lives.
	PseudoLocale locale;
	RecordingController controller;
	Dock dock(controller);
	prepare(dock, controller);
	setup(dock, controller, targetFor(controller));
	dock.renderDashboard(controller.snapshot());
	// Looked up by uuid in the dock's own map, which does not depend on any translated text.
	const QLabel *shownPill = dock.cards.value(camUuid)->statusPill();
	QCOMPARE(shownPill->text(), PseudoLocale::of(pill));
	QCOMPARE(shownPill->styleSheet(), englishStyle);
	QStringList expected;
	for (const QString &counter : counters.split(QStringLiteral(", ")))
		expected.append(PseudoLocale::of(counter));
	QStringList shown;
	// The counters' accessible names are translated as well, so they are searched for in their
	// marked form.
	for (const char *name : {"Selected", "Recording", "Attention"})
		shown.append(findByAccessibleName<QLabel>(&dock, PseudoLocale::of(QString::fromLatin1(name)))->text());
	QCOMPARE(shown, expected);
	ControllerTestAccess::targets(controller).clear();
}

// An empty value in the last two columns means that the line is hidden. The "Next" line is
// expected only where the coming clip's pattern differs from the one the shown file used.
void TestDashboardRefresh::nameAndPatternLines_data()
{
	QTest::addColumn<Setup>("setup");
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("pattern");
	QTest::addColumn<QString>("next");
	QTest::addColumn<QString>("duration");

	QTest::newRow("idle: the next file's name")
		<< Setup([](Dock &, RecordingController &, RecordingTarget &) {}) << "Cam_01.mkv"
		<< "Pattern · {source}_{clip}" << "" << "";
	QTest::newRow("HLS: a folder with its playlist")
		<< Setup([](Dock &dock, RecordingController &, RecordingTarget &) {
			   dock.settingsControls().fileType->setCurrentIndex(int(FileType::Hls));
		   })
		<< "Cam_01.hls/index.m3u8" << "Pattern · {source}_{clip}"
		<< "" << "";
	// Two clips are counted already, so the next one is 03. The run's pattern is used, not the
	// "{source}_{clip}" in the dock's settings.
	QTest::newRow("run: the clip after two")
		<< Setup([](Dock &, RecordingController &controller, RecordingTarget &t) {
			   ControllerTestAccess::run(controller).startRecording(false, false);
			   ControllerTestAccess::runPattern(controller) = QStringLiteral("{clip}-{source}");
			   t.clipCount = 2;
			   endClip(t, ClipOutcome::Stopped, true);
		   })
		<< "03-Cam.mkv" << "Pattern · {clip}-{source}"
		<< "" << "";
	// A card waiting in the first run names the clip it will write in that
	// run, not one of the next run.
	QTest::newRow("run: its own take, time and scene")
		<< Setup([](Dock &, RecordingController &controller, RecordingTarget &) {
			   ControllerTestAccess::run(controller).startRecording(false, false);
			   // Run number 1 is written as "001" for {session} and the first clip as "01". The
			   // time 01:02:03 appears with hyphens, as a colon is not allowed in file names on
			   // Windows.
			   ControllerTestAccess::runNumber(controller) = 1;
			   ControllerTestAccess::runPattern(controller) =
				   QStringLiteral("{source}_{session}_{clip} {scene} {date} {time}");
			   ControllerTestAccess::runSceneName(controller) = QStringLiteral("Opening");
			   ControllerTestAccess::runStartedAt(controller) =
				   QDateTime(QDate(2026, 12, 17), QTime(1, 2, 3));
		   })
		<< "Cam_001_01 Opening 2026-12-17 01-02-03.mkv"
		<< "Pattern · {source}_{session}_{clip} {scene} {date} {time}"
		<< "" << "";
	// The card keeps the file it saved and the pattern that named it; the default differs from
	// that pattern, so it is announced as the next one. 3661 s reads 01:01:01.
	QTest::newRow("saved by an override, next by default")
		<< Setup([](Dock &, RecordingController &, RecordingTarget &t) {
			   t.filePath = QStringLiteral("/takes/Cam-special.mkv");
			   t.patternUsed = QStringLiteral("{source}-special");
			   endClip(t, ClipOutcome::Saved);
			   t.detail = QStringLiteral("Saved");
			   t.recordedSeconds = 3661;
		   })
		<< "Cam-special.mkv" << "Pattern · {source}-special" << "Next · {source}_{clip}"
		<< "01:01:01";
	// The opposite case: the saved file used the default, and the override set for this uuid names
	// the next clip.
	QTest::newRow("override for the next clip") << Setup([](Dock &, RecordingController &controller,
								RecordingTarget &t) {
		ControllerTestAccess::overrides(controller).insert(camUuid, QStringLiteral("{source}-take{clip}"));
		t.filePath = QStringLiteral("/takes/Cam_01.mkv");
		t.patternUsed = QStringLiteral("{source}_{clip}");
		endClip(t, ClipOutcome::Saved);
		t.detail = QStringLiteral("Saved");
		t.recordedSeconds = 59;
	}) << "Cam_01.mkv" << "Pattern · {source}_{clip}"
						    << "Next · {source}-take{clip}" << "00:00:59";
	// The settings say Mkv here, so the folder in the name comes from the saved path itself. The
	// pattern is unchanged, hence no "Next" line, and a saved file without recorded seconds shows
	// a zero duration instead of hiding it.
	QTest::newRow("HLS file shown with its folder") << Setup([](Dock &, RecordingController &, RecordingTarget &t) {
		t.filePath = QStringLiteral("/takes/Cam_01.hls/index.m3u8");
		t.patternUsed = QStringLiteral("{source}_{clip}");
		endClip(t, ClipOutcome::Saved);
		t.detail = QStringLiteral("Saved");
	}) << "Cam_01.hls/index.m3u8" << "Pattern · {source}_{clip}"
							<< "" << "00:00:00";
}

void TestDashboardRefresh::nameAndPatternLines()
{
	QFETCH(Setup, setup);
	RecordingController controller;
	Dock dock(controller);
	prepare(dock, controller);
	setup(dock, controller, targetFor(controller));
	dock.renderDashboard(controller.snapshot());
	QFrame *card = cardOf(dock, QStringLiteral("Cam"));
	QVERIFY(card);
	QTEST(labelText(card, "tandrelFilename"), "name");
	QTEST(labelText(card, "tandrelNaming"), "pattern");
	QTEST(labelText(card, "tandrelNextNaming"), "next");
	auto *duration = findByAccessibleName<QLabel>(card, QStringLiteral("Recorded video duration"));
	QTEST(duration->isHidden() ? QString() : duration->text(), "duration");
	// Ends the run that some setups started, before the dock and the controller go; for the other
	// rows the run is idle already.
	ControllerTestAccess::run(controller).finish();
}

void TestDashboardRefresh::finishingDisablesStartAndEditing()
{
	RecordingController controller;
	Dock dock(controller);
	prepare(dock, controller);
	ControllerTestAccess::run(controller).startRecording(false, false);
	// Finishing is reached by way of a started run, the same order the controller's run goes
	// through.
	ControllerTestAccess::run(controller).startFinishing();
	dock.renderDashboard(controller.snapshot());
	// Fetched once and used again after the next refresh, so the test also relies on the dock
	// updating this button instead of replacing it.
	auto *start = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Start or stop ISO recordings"));
	QCOMPARE(start->text(), QStringLiteral("Finishing files…"));
	QVERIFY(!start->isEnabled());
	QCOMPARE(statusLine(dock)->text(), QStringLiteral("Finishing your files…"));
	QVERIFY(!dock.settingsControls().pattern->isEnabled());
	// The card size changes only how the dashboard looks, so it stays usable while the file name
	// pattern is locked.
	QVERIFY(dock.settingsControls().cardSize->isEnabled());

	// Back to idle: the same refresh must undo what finishing disabled, or the dock could not
	// start another run.
	ControllerTestAccess::run(controller).finish();
	dock.renderDashboard(controller.snapshot());
	QCOMPARE(start->text(), QStringLiteral("Start ISO recordings"));
	QVERIFY(start->isEnabled());
	QVERIFY(dock.settingsControls().pattern->isEnabled());
}

// "Add marker" beside Start: usable only while the run records unpaused,
// and a click there marks the take.
void TestDashboardRefresh::markerButtonOnlyWhileRecording_data()
{
	// The phase travels as an int and is cast back in the test, so RunPhase need not be declared
	// as a metatype.
	QTest::addColumn<int>("phaseNumber");
	QTest::addColumn<bool>("paused");
	QTest::addColumn<bool>("enabled");
	QTest::newRow("idle") << int(RunPhase::Idle) << false << false;
	QTest::newRow("recording") << int(RunPhase::Recording) << false << true;
	QTest::newRow("paused with OBS") << int(RunPhase::Recording) << true << false;
	QTest::newRow("finishing") << int(RunPhase::Finishing) << false << false;
}

void TestDashboardRefresh::markerButtonOnlyWhileRecording()
{
	QFETCH(int, phaseNumber);
	QFETCH(bool, paused);
	const RunPhase phase = RunPhase(phaseNumber);
	QFETCH(bool, enabled);
	RecordingController controller;
	Dock dock(controller);
	prepare(dock, controller);
	RunState &run = ControllerTestAccess::run(controller);
	// The run is led to its phase step by step: idle rows start nothing, and the finishing row
	// passes through recording first.
	if (phase != RunPhase::Idle)
		run.startRecording(paused, paused);
	if (phase == RunPhase::Finishing)
		run.startFinishing();
	dock.renderDashboard(controller.snapshot());
	auto *marker = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Add a marker"));
	QVERIFY(marker);
	QCOMPARE(marker->text(), QStringLiteral("Add marker"));
	QCOMPARE(marker->isEnabled(), enabled);

	std::vector<RunMarker> added;
	// Connected after the refresh, so only what the click causes is collected.
	QObject::connect(&controller, &RecordingController::markerAdded,
			 [&added](const RunMarker &shown) { added.push_back(shown); });
	if (enabled) {
		marker->click();
		// The signal is delivered directly within click(), so the marker is in the list as soon as
		// the call returns.
		QCOMPARE(added.size(), size_t(1));
		QCOMPARE(added[0].name, QStringLiteral("Marker 1"));
	}
	run.finish();
}

void TestDashboardRefresh::cardsFollowTheEntriesAndStayInPlace()
{
	RecordingController controller;
	Dock dock(controller);
	prepare(dock, controller);
	const DashboardItem desk = {QStringLiteral("u-desk"), QStringLiteral("Desk"), QStringLiteral("Image"), false};
	const DashboardItem stage = {QStringLiteral("u-stage"), QStringLiteral("Stage"), QStringLiteral("Scene"), true};
	ControllerTestAccess::offeredItems(controller) = {cam(), desk, stage};
	// The host offers the controller's current list, so the renaming further down is not undone by
	// a refresh that asks the host. The function refers to this test's controller; prepare()
	// clears it for the next test.
	playedHost.offers = [&controller]() {
		return controller.availableItems();
	};
	ControllerTestAccess::selection(controller) = {camUuid, desk.uuid};
	dock.renderDashboard(controller.snapshot());
	QFrame *camCard = cardOf(dock, QStringLiteral("Cam"));
	QFrame *deskCard = cardOf(dock, QStringLiteral("Desk"));
	QVERIFY(camCard && deskCard);
	auto *layout = qobject_cast<QVBoxLayout *>(camCard->parentWidget()->layout());
	// Position 0 of this layout is taken by something other than these cards, so the first card is
	// at 1.
	QCOMPARE(layout->indexOf(camCard), 1);
	QCOMPARE(layout->indexOf(deskCard), 2);

	// Cam is taken off while its clip finishes: its card keeps its place,
	// and the new Stage card goes where its entry is among the cards there.
	RecordingTarget &finishing = targetFor(controller);
	// Gives the target the type label of the entry its card was made from, so both still describe
	// the same item once Cam is no longer selected.
	finishing.typeLabel = cam().typeLabel;
	finishing.life.begin(createClipRecording(), 0);
	// A clip that was begun and asked to stop, but has not ended, is what the card shows as
	// Finishing.
	finishing.life.requestStop(0);
	ControllerTestAccess::selection(controller) = {desk.uuid, stage.uuid};
	dock.renderDashboard(controller.snapshot());
	// Compares the pointers: the card must be the same widget as before, not a new one with the
	// same name.
	QCOMPARE(cardOf(dock, QStringLiteral("Cam")), camCard);
	QCOMPARE(layout->indexOf(camCard), 1);
	// As a scene, Stage goes ahead of the source Desk, which moves from 2 to 3, while Cam stays at
	// 1 although it is a source too.
	QCOMPARE(layout->indexOf(cardOf(dock, QStringLiteral("Stage"))), 2);
	QCOMPARE(layout->indexOf(deskCard), 3);
	QCOMPARE(camCard->findChild<QLabel *>(QStringLiteral("tandrelCardStatus"))->text(),
		 QStringLiteral("Finishing"));
	auto *remove = findByAccessibleName<QAbstractButton>(camCard, QStringLiteral("Remove recording for Cam"));
	QVERIFY2(!remove->isEnabled(), "a card kept only while finishing cannot be removed again");

	// Finished: the card goes.
	finishing.life.end(ClipOutcome::Stopped);
	dock.renderDashboard(controller.snapshot());
	QVERIFY(!dock.cards.contains(camUuid));
	// The card has left the dock's map but can still be asked, because it is hidden first and
	// deleted later from the event loop.
	QVERIFY(camCard->isHidden());

	// A renamed scene gets a new card.
	QFrame *stageCard = cardOf(dock, QStringLiteral("Stage"));
	// Entry 2 is Stage. Its uuid stays the same and it remains selected, so the changed name alone
	// has to bring the new card.
	ControllerTestAccess::offeredItems(controller)[2].name = QStringLiteral("Main stage");
	dock.renderDashboard(controller.snapshot());
	QVERIFY(stageCard->isHidden());
	QVERIFY(cardOf(dock, QStringLiteral("Main stage")));
	ControllerTestAccess::targets(controller).clear();
}

void TestDashboardRefresh::aRemovedCardIsDeletedOutsideItsHandler()
{
	RecordingController controller;
	Dock dock(controller);
	prepare(dock, controller);
	dock.renderDashboard(controller.snapshot());
	// A QPointer turns null by itself when the widget is deleted, which lets the test watch for
	// that moment.
	QPointer<QFrame> card = cardOf(dock, QStringLiteral("Cam"));
	// The button is a child of the card it removes. Deleting the card within the click would
	// destroy the button while its own signal is still being handled.
	findByAccessibleName<QAbstractButton>(card, QStringLiteral("Remove recording for Cam"))->click();
	QVERIFY(!controller.selectedUuids().contains(camUuid));
	QVERIFY2(card, "still alive right after its own button's handler");
	QVERIFY(card->isHidden());
	// Lets the event loop run until the deferred deletion has happened, and fails if it does not
	// come in time.
	QTRY_VERIFY(!card);
	// Cam is still offered but was the only one selected, so the dock is back to its hint on how
	// to add entries.
	QVERIFY(findByText<QLabel>(&dock,
				   QStringLiteral("Use + Add to choose the scenes and sources you want to record."))
			->isVisibleTo(&dock));
}

// Docks and cards are widgets and need a QApplication, which the guiless main would not create.
QTEST_MAIN(TestDashboardRefresh)
#include "test-dashboard-refresh.moc"
