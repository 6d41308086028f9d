// SPDX-License-Identifier: GPL-2.0-or-later
// Runs during which the host changes under the recordings: a source that
// changes size, one that is deleted, one that has no video yet, a switch of
// the scene collection, and OBS closing while clips record.
#include "dock-steps.hpp"
#include "run-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <obs-frontend-api.h>
#include <obs.h>

#include <QDir>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What a user does in a color source's properties.
void setColorSourceSize(const char *name, int width, int height)
{
	obs_source_t *source = obs_get_source_by_name(name);
	if (!source)
		return;
	obs_data_t *settings = obs_data_create();
	obs_data_set_int(settings, "width", width);
	obs_data_set_int(settings, "height", height);
	obs_source_update(source, settings);
	obs_data_release(settings);
	obs_source_release(source);
}

// Makes an input and puts it into "Stage"; false when either is missing.
bool addToStage(const char *typeId, const char *name, obs_data_t *settings)
{
	obs_source_t *stage = obs_get_source_by_name("Stage");
	obs_source_t *source = obs_source_create(typeId, name, settings, nullptr);
	const bool added = stage && source;
	if (added)
		obs_scene_add(obs_scene_from_source(stage), source);
	obs_source_release(source);
	obs_source_release(stage);
	return added;
}

// An image source whose file is not there yet has no picture (a color
// source never does: it is at least one pixel wide). Put into "Stage".
void addEmptyImageSource(const char *name)
{
	addToStage("image_source", name, nullptr);
}

// Gives the image source a 320 x 180 picture.
void giveImage(const char *name)
{
	const QString path = qEnvironmentVariable("TANDREL_OUT") + QStringLiteral("/late.png");
	QImage image(320, 180, QImage::Format_RGB32);
	image.fill(QColor(QStringLiteral("#3366aa")));
	image.save(path);
	obs_source_t *source = obs_get_source_by_name(name);
	if (!source)
		return;
	obs_data_t *settings = obs_data_create();
	obs_data_set_string(settings, "file", path.toUtf8().constData());
	obs_source_update(source, settings);
	obs_data_release(settings);
	obs_source_release(source);
}

// A media source playing, in a loop, a clip of moving noise that no encoder
// can make small: its takes grow fast. Put into "Stage".
bool addNoiseSource(const char *name)
{
	const QString clip = qEnvironmentVariable("TANDREL_OUT") + QStringLiteral("/noise.mkv");
	const int made = QProcess::execute(QStringLiteral("ffmpeg"),
					   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
					    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
					    QStringLiteral("testsrc2=size=640x360:rate=30,noise=alls=80:allf=t"),
					    QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-c:v"),
					    QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
					    QStringLiteral("yuv420p"), clip});
	obs_data_t *settings = obs_data_create();
	obs_data_set_string(settings, "local_file", clip.toUtf8().constData());
	obs_data_set_bool(settings, "looping", true);
	const bool added = addToStage("ffmpeg_source", name, settings);
	obs_data_release(settings);
	return made == 0 && added;
}

void removeSource(const char *name)
{
	obs_source_t *source = obs_get_source_by_name(name);
	if (!source)
		return;
	obs_source_remove(source);
	obs_source_release(source);
}

bool statusContains(const QString &text)
{
	const QList<QLabel *> labels = dock()->findChildren<QLabel *>();
	return std::any_of(labels.cbegin(), labels.cend(),
			   [&text](const QLabel *label) { return label->isVisible() && label->text().contains(text); });
}

bool recordingCount(int count)
{
	return counterText(QStringLiteral("Recording")) == QStringLiteral("%1 Recording").arg(count);
}

void checkTakes(Scenario &s, const QStringList &expected, const QStringList &sizes)
{
	const QStringList takes = recordingsIn(takesFolder());
	s.saw(QStringLiteral("output folder"), takes.join(QStringLiteral(", ")));
	s.checkEqual(QStringLiteral("every clip saved under its name, nothing else"), takes.join(QStringLiteral(", ")),
		     expected.join(QStringLiteral(", ")));
	for (qsizetype i = 0; i < takes.size() && i < sizes.size(); i++) {
		const QString streams = probe(QDir(takesFolder()).filePath(takes[i]));
		s.saw(takes[i], streams);
		s.check(QStringLiteral("%1 is playable at %2").arg(takes[i], sizes[i]),
			streams == QStringLiteral("h264 %1, aac").arg(sizes[i]), streams);
	}
}

void recordTwoSources(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s);
	addWithThePicker(s, {QStringLiteral("Backdrop"), QStringLiteral("Spare")});
	startWith(s, QStringLiteral("Start ISO only"));
	s.step(QStringLiteral("both sources record"), []() { return recordingCount(2); }, 15000);
	waitSeconds(s, QStringLiteral("record a while"), 2000);
}

void sizeChangeRestarts(Scenario &s)
{
	s.act(QStringLiteral("make Backdrop 480 x 270"), []() { setColorSourceSize("Backdrop", 480, 270); });
	s.step(
		QStringLiteral("the first clip is saved and a second one records"),
		[]() { return statusReads(QStringLiteral("1 saved.")) && recordingCount(2); }, 15000);
	waitSeconds(s, QStringLiteral("record the new size a while"), 2000);
}

void deletedSourceIsSaved(Scenario &s)
{
	s.act(QStringLiteral("delete Spare in OBS"), []() { removeSource("Spare"); });
	s.step(
		QStringLiteral("its clip is saved and it leaves the dashboard"),
		[]() {
			return statusReads(QStringLiteral("2 saved.")) &&
			       counterText(QStringLiteral("Selected")) == QStringLiteral("1 Selected") &&
			       recordingCount(1);
		},
		15000);
}

void sourceWithoutVideoWaits(Scenario &s)
{
	s.act(QStringLiteral("add an image source with no picture yet"), []() { addEmptyImageSource("Late"); });
	addWithThePicker(s, {QStringLiteral("Late")}, 2);
	s.step(
		QStringLiteral("it waits for video"),
		[]() { return statusContains(QStringLiteral("1 waiting for video.")); }, 10000);
	waitSeconds(s, QStringLiteral("keep it waiting"), 1500);
	auto clock = std::make_shared<QElapsedTimer>();
	s.act(QStringLiteral("give it a picture"), [&s, clock]() {
		s.check(QStringLiteral("still waiting"), statusContains(QStringLiteral("1 waiting for video.")));
		// The card names the clip it will write in this run, not in the next.
		auto *late = childWithAccessibleName<QFrame>(dock(), QStringLiteral("Recording card: Late"));
		QLabel *name = late ? late->findChild<QLabel *>(QStringLiteral("tandrelFilename")) : nullptr;
		s.check(QStringLiteral("its card names this run's clip"),
			name && name->accessibleName() == QStringLiteral("Late_001_01.mkv"),
			name ? name->accessibleName() : QStringLiteral("no card"));
		giveImage("Late");
		clock->start();
	});
	s.step(QStringLiteral("it records"), []() { return recordingCount(2); }, 10000);
	s.act(QStringLiteral("how long it took"), [&s, clock]() {
		s.saw(QStringLiteral("from the first frame to Recording"),
		      QStringLiteral("%1 ms").arg(clock->elapsed()));
		// One retry a second plus one controller pass, with room for a busy machine.
		s.check(QStringLiteral("recording soon after its first frame"), clock->elapsed() <= 2500,
			QStringLiteral("%1 ms").arg(clock->elapsed()));
	});
	waitSeconds(s, QStringLiteral("record it a while"), 2000);
}

void collectionSwitchStopsEverything(Scenario &s)
{
	switchToOtherCollection(s);
	// The two clips still recording finish after the switch, off the
	// dashboard, and the new collection's status line sums up the run with
	// them: two saved before the switch, two after.
	s.step(QStringLiteral("the new collection's dashboard records nothing and sums up the run"), []() {
		return recordingCount(0) && startButton()->text() == QStringLiteral("Start ISO recordings") &&
		       statusReads(QStringLiteral("4 files saved."));
	});
	s.act(QStringLiteral("every clip was saved during the switch"), [&s]() {
		checkTakes(s,
			   {QStringLiteral("Backdrop_001_01.mkv"), QStringLiteral("Backdrop_001_02.mkv"),
			    QStringLiteral("Late_001_01.mkv"), QStringLiteral("Spare_001_01.mkv")},
			   {QStringLiteral("640x360"), QStringLiteral("480x270"), QStringLiteral("320x180"),
			    QStringLiteral("320x180")});
	});
}

} // namespace

void changesRun(Scenario &s)
{
	recordTwoSources(s);
	sizeChangeRestarts(s);
	deletedSourceIsSaved(s);
	sourceWithoutVideoWaits(s);
	collectionSwitchStopsEverything(s);
}

// The scenario ends with clips recording; the driver then closes OBS.
void exitWhileRecording(Scenario &s)
{
	recordTwoSources(s);
}

// After the restart: what the exit left on disk.
void filesAfterExit(Scenario &s)
{
	s.act(QStringLiteral("look at what the exit saved"), [&s]() {
		checkTakes(s, {QStringLiteral("Backdrop_001_01.mkv"), QStringLiteral("Spare_001_01.mkv")},
			   {QStringLiteral("640x360"), QStringLiteral("320x180")});
	});
}

// OBS is killed (SIGKILL, from the driver once this scenario is done) about
// nine seconds into a run of two sources.
void killedWhileRecording(Scenario &s)
{
	recordTwoSources(s);
	waitSeconds(s, QStringLiteral("record to about nine seconds"), 7000);
	s.act(QStringLiteral("both takes are in working folders"), [&s]() {
		const QStringList working = QDir(takesFolder())
						    .entryList({QStringLiteral(".tandrel-*")},
							       QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
		s.checkEqual(QStringLiteral("two working folders"), QString::number(working.size()),
			     QStringLiteral("2"));
	});
}

// The stage collection's two takes, recovered at this start under their
// names and at their sizes, as the status line says.
// `statuses`: what the status line may say.
void expectStageRecovered(Scenario &s, const QStringList &statuses, const QString &extension = QStringLiteral(".mkv"))
{
	openTheDock(s);
	s.step(
		QStringLiteral("the status line tells of the recovery"),
		[statuses]() { return std::any_of(statuses.cbegin(), statuses.cend(), statusReads); }, 30000);
	s.act(QStringLiteral("look at what was recovered"), [&s, extension]() {
		checkTakes(s,
			   {QStringLiteral("Backdrop_001_01") + extension, QStringLiteral("Spare_001_01") + extension},
			   {QStringLiteral("640x360"), QStringLiteral("320x180")});
	});
}

// After the restart: the dock says what it recovered, and the takes are
// under their names with the length they were recorded for.
void recoveredAfterKill(Scenario &s)
{
	expectStageRecovered(s, {QStringLiteral("2 recordings recovered after an unexpected exit.")});
	s.act(QStringLiteral("look at how long the recovered takes are"), [&s]() {
		for (const QString &take : recordingsIn(takesFolder())) {
			const double seconds = probeSeconds(QDir(takesFolder()).filePath(take));
			s.saw(take + QStringLiteral(" length"), QString::number(seconds, 'f', 1));
			s.check(QStringLiteral("%1 holds about nine seconds").arg(take), seconds > 7.5 && seconds < 12,
				QString::number(seconds));
		}
		const QStringList left = QDir(takesFolder())
						 .entryList({QStringLiteral(".tandrel*")},
							    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
		s.checkEqual(QStringLiteral("no working folder or lock marker is left"),
			     left.join(QStringLiteral(", ")), QString());
	});
}

// OBS's writer processes (obs-ffmpeg-mux) that write into `folder`: this
// process's children whose first argument is a file there, with that file.
QList<QPair<QString, pid_t>> writersIn(const QString &folder)
{
	QList<QPair<QString, pid_t>> found;
	for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
		bool isPid = false;
		const pid_t pid = pid_t(entry.toInt(&isPid));
		QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
		QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
		if (!isPid || !stat.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly))
			continue;
		const QByteArray status = stat.readAll();
		const QList<QByteArray> fields = status.mid(status.lastIndexOf(')') + 2).split(' ');
		const QList<QByteArray> args = command.readAll().split('\0');
		const QString file = args.size() > 1 ? QString::fromLocal8Bit(args[1]) : QString();
		if (fields.size() > 1 && fields[1].toLongLong() == getpid() && args[0].endsWith("obs-ffmpeg-mux") &&
		    file.startsWith(folder + QLatin1Char('/')))
			found.append({file, pid});
	}
	return found;
}

namespace {

// The same, by the name of the file each writes.
QMap<QString, pid_t> writerProcessesIn(const QString &folder)
{
	QMap<QString, pid_t> found;
	for (const auto &[file, pid] : writersIn(folder))
		found.insert(QFileInfo(file).fileName(), pid);
	return found;
}

} // namespace

// Keeps a process stopped, as a file system that never answers would hold
// it: SIGSTOP again every few milliseconds, whatever wakes it, until it is
// gone. Through a pidfd, so that a reused pid is never signalled.
bool holdStopped(pid_t pid)
{
	const int process = int(syscall(SYS_pidfd_open, pid, 0));
	if (process < 0)
		return false;
	std::thread([process]() {
		while (syscall(SYS_pidfd_send_signal, process, SIGSTOP, nullptr, 0) == 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		close(process);
	}).detach();
	return true;
}

namespace {

// Records both stage sources as `fileType` until each working file holds
// 32 KiB or more, so that each take has video on disk when its writer or
// its disk then stops. x264 as Tandrel sets it up writes a still picture at
// a steady rate; the test profile's own (CRF with its look-ahead) writes so
// little for one that the first 32 KiB take most of a minute.
void recordBothUntilOnDisk(Scenario &s, const QString &fileType, const QString &extension)
{
	openTheDock(s);
	setFolderAndPattern(s, fileType);
	chooseEncoder(s, QStringLiteral("x264"));
	addWithThePicker(s, {QStringLiteral("Backdrop"), QStringLiteral("Spare")});
	startWith(s, QStringLiteral("Start ISO only"));
	s.step(QStringLiteral("both sources record"), []() { return recordingCount(2); }, 15000);
	s.step(
		QStringLiteral("both working files hold 32 KiB or more"),
		[extension]() {
			int written = 0;
			for (const QString &folder :
			     QDir(takesFolder()).entryList({QStringLiteral(".tandrel-*")}, QDir::Dirs | QDir::Hidden)) {
				for (const QFileInfo &file :
				     QDir(QDir(takesFolder()).filePath(folder))
					     .entryInfoList({QLatin1Char('*') + extension}, QDir::Files))
					written += file.size() >= 32 * 1024 ? 1 : 0;
			}
			return written == 2;
		},
		40000);
}

} // namespace

// Both takes' writer processes stop answering mid-run, as a hung disk under
// them would hold them: Backdrop's is stopped once (SIGSTOP), Spare's is kept
// stopped whatever wakes it. OBS's pipe to each fills and its writing threads
// wait. The driver then closes OBS, which must still close within seconds
// (the runner's --close-within), cleanly.
void writersStopAnswering(Scenario &s)
{
	recordBothUntilOnDisk(s, QStringLiteral("MKV"), QStringLiteral(".mkv"));
	s.act(QStringLiteral("stop both takes' writer processes"), [&s]() {
		const QMap<QString, pid_t> writers = writerProcessesIn(takesFolder());
		s.checkEqual(QStringLiteral("the writer processes"), writers.keys().join(QStringLiteral(", ")),
			     QStringLiteral("Backdrop_001_01.mkv, Spare_001_01.mkv"));
		s.check(QStringLiteral("Backdrop's writer stopped"),
			kill(writers.value(QStringLiteral("Backdrop_001_01.mkv")), SIGSTOP) == 0);
		s.check(QStringLiteral("Spare's writer kept stopped"),
			holdStopped(writers.value(QStringLiteral("Spare_001_01.mkv"))));
	});
	waitSeconds(s, QStringLiteral("let their pipes fill"), 3000);
	s.act(QStringLiteral("the takes are still in working folders"), [&s]() {
		const QStringList saved = QDir(takesFolder()).entryList({QStringLiteral("*.mkv")}, QDir::Files);
		s.check(QStringLiteral("nothing saved yet"), saved.isEmpty(), saved.join(QStringLiteral(", ")));
	});
}

// After the restart: both takes were left for the recovery, which saves them
// under their names, playable (Spare's up to where its writer was ended),
// and tells them as the first take's, left when OBS closed: not a crash.
void recoveredAfterStuckWriters(Scenario &s)
{
	expectStageRecovered(s, {QStringLiteral("2 recordings of take 1 recovered, left unfinished when OBS closed.")});
}

// The disk stops answering under OBS's writer processes, FLV here: the
// takes' file system is stopped (the runner's --disk-stops-answering names
// its server's process), and whatever touches the disk from then on waits,
// as on a share whose server went away; nothing here looks at it again.
// OBS is then closed and must still close within seconds (the runner's
// --close-within), cleanly: the writers it cannot wake are ended.
void diskStopsAnswering(Scenario &s)
{
	recordBothUntilOnDisk(s, QStringLiteral("FLV"), QStringLiteral(".flv"));
	s.act(QStringLiteral("stop the takes' file system"), [&s]() {
		const pid_t server = pid_t(qEnvironmentVariableIntValue("TANDREL_DISK_SERVER_PID"));
		s.check(QStringLiteral("the file system's server is stopped"),
			server > 0 && kill(server, SIGSTOP) == 0);
	});
	waitSeconds(s, QStringLiteral("let OBS's writers meet the stopped disk"), 3000);
}

// After the restart, the disk answering again: both takes were left for the
// recovery, which saves them under their names, playable up to where the
// disk stopped. Whether OBS could still note that it closed on them is up
// to the disk, so the status line is not asked why.
namespace {

QStringList stuckDiskStatuses()
{
	return {QStringLiteral("2 recordings of take 1 recovered, left unfinished when OBS closed."),
		QStringLiteral("2 recordings recovered after an unexpected exit.")};
}

} // namespace

void recoveredAfterStuckDisk(Scenario &s)
{
	expectStageRecovered(s, stuckDiskStatuses(), QStringLiteral(".flv"));
}

// The output folder is a small file system of its own (the runner's
// --small-disk), filled here until 300 KB are left: a take of moving noise
// fills the rest in about a second, and its card must not say "Saved".
void diskFillsUp(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s);
	s.act(QStringLiteral("add a media source of moving noise"),
	      [&s]() { s.check(QStringLiteral("the noise source is made"), addNoiseSource("Noise")); });
	addWithThePicker(s, {QStringLiteral("Noise")});
	s.act(QStringLiteral("fill the disk until 300 KB are left"), [&s]() {
		QFile filler(takesFolder() + QStringLiteral("/filler.bin"));
		const QByteArray block(4096, 'x');
		bool open = filler.open(QIODevice::WriteOnly);
		while (open && filler.write(block) == block.size() && filler.flush())
			;
		filler.close();
		// Give back what the take may have.
		s.check(QStringLiteral("the disk is full"), open && filler.resize(filler.size() - 300 * 1024));
	});
	startWith(s, QStringLiteral("Start ISO only"));
	s.step(QStringLiteral("it records"), []() { return recordingCount(1); }, 15000);
	// The writer either fails outright (the card needs attention while the
	// run goes on) or writes on into nothing until it is stopped; the
	// user's Stop ends the run both ways.
	waitSeconds(s, QStringLiteral("record well past the free space"), 6000);
	s.act(QStringLiteral("click Stop ISO recordings"), []() { clickButton(startButton()); });
	s.step(
		QStringLiteral("the run's summary counts no file saved"),
		[]() { return statusReads(QStringLiteral("0 files saved. One recording needs attention.")); }, 30000);
	s.act(QStringLiteral("the card says why and where the file is"), [&s]() {
		auto *card = childWithAccessibleName<QFrame>(dock(), QStringLiteral("Recording card: Noise"));
		auto *reason = card ? card->findChild<QLabel *>(QStringLiteral("tandrelCardAttention")) : nullptr;
		const QString text = reason && reason->isVisible() ? reason->text() : QString();
		s.saw(QStringLiteral("the card's reason"), text);
		// The writer's own error when it fails outright; ours when it ends
		// without one, short of what it was sent.
		s.check(QStringLiteral("the full disk, in visible text"),
			text.contains(QStringLiteral("No space left on device")) ||
				text.startsWith(QStringLiteral("The disk is full. The recording is incomplete.")),
			text);
		s.check(QStringLiteral("the working file is named"),
			text.contains(QStringLiteral("Check the working file at ") + takesFolder() +
				      QStringLiteral("/.tandrel-")),
			text);
		const QStringList files = recordingsIn(takesFolder());
		s.saw(QStringLiteral("output folder"), files.join(QStringLiteral(", ")));
		s.check(QStringLiteral("nothing was saved under the take's name"),
			!files.contains(QStringLiteral("Noise_001_01.mkv")));
	});
}

// Starts that cannot happen say why, and record nothing.
void startRefusals(Scenario &s)
{
	openTheDock(s);
	s.act(QStringLiteral("click Start on the empty dashboard"), []() { clickButton(startButton()); });
	s.step(QStringLiteral("the status line asks for a target"),
	       []() { return statusReads(QStringLiteral("Use + Add to select a scene or source.")); });
	openSettings(s);
	s.act(QStringLiteral("choose a folder inside a file"), [&s]() {
		const QString blocker = qEnvironmentVariable("TANDREL_OUT") + QStringLiteral("/a-file");
		QFile file(blocker);
		s.check(QStringLiteral("make the file"), file.open(QIODevice::WriteOnly));
		s.check(QStringLiteral("open the Recording tab"),
			selectTab(settingsWindow(), QStringLiteral("Recording")));
		typeIntoField(childWithAccessibleName<QLineEdit>(settingsWindow(), QStringLiteral("Output folder")),
			      blocker + QStringLiteral("/takes"));
		QTest::keyClick(settingsWindow(), Qt::Key_Escape);
	});
	addWithThePicker(s, {QStringLiteral("Backdrop")});
	startWith(s, QStringLiteral("Start ISO only"));
	s.step(QStringLiteral("the start stops with the folder's message"), []() {
		return statusReads(QStringLiteral("Could not create the output folder. Choose a different folder."));
	});
	waitSeconds(s, QStringLiteral("give a run the chance to start"), 1000);
	s.act(QStringLiteral("nothing records"), [&s]() {
		s.checkEqual(QStringLiteral("the button still starts"), startButton()->text(),
			     QStringLiteral("Start ISO recordings"));
		s.checkEqual(QStringLiteral("no recording"), counterText(QStringLiteral("Recording")),
			     QStringLiteral("0 Recording"));
	});
}
