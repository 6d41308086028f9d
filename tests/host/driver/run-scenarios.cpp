// SPDX-License-Identifier: GPL-2.0-or-later
// Runs worked through the dock as a user would: adding targets with the
// picker, starting and stopping, and what lands on disk.
#include "run-steps.hpp"

#include "dock-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <obs-frontend-api.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>

#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// Drives the dock through its widgets and checks the outcome both on screen and on disk. The
// scenario functions queue acts, which click or type, and steps, which are polled until they hold;
// small helpers find widgets, run ffprobe or ffmpeg, and list the output folder. What ties the
// steps together is that folder, under TANDREL_OUT: the expected names and counts start at 001 and
// grow with each run, so a scenario needs to begin with an empty one. Folder and pattern are set
// before a target is added, targets are added before a start, and timelines are waited for before
// the folder is judged.
QTreeWidget *pickerList()
{
	QWidget *page = dock()->findChild<QWidget *>(QStringLiteral("tandrelPicker"));
	return page ? childWithAccessibleName<QTreeWidget>(page, QStringLiteral("Available scenes and sources"))
		    : nullptr;
}

// Ticks a row with the keyboard: select it, press Space.
bool tickRow(QTreeWidget *list, const QString &name)
{
	for (int i = 0; i < list->topLevelItemCount(); i++) {
		QTreeWidgetItem *row = list->topLevelItem(i);
		// Only an exact match in the first column counts, and the first such row ends the search,
		// so a second row with the same name is never reached.
		if (row->text(0) != name)
			continue;
		list->setFocus();
		list->setCurrentItem(row);
		// Space toggles the box, so a row that was already ticked would be cleared here and
		// reported as false.
		QTest::keyClick(list, Qt::Key_Space);
		return row->checkState(0) == Qt::Checked;
	}
	return false;
}

} // namespace

QString takesFolder()
{
	// The variable is read on each call. If it is unset, the result is "/takes" at the root of the
	// file system.
	return qEnvironmentVariable("TANDREL_OUT") + QStringLiteral("/takes");
}

QPushButton *startButton()
{
	// The accessible name covers both roles, so the same lookup works while the button's text
	// changes between "Start ISO recordings" and "Stop ISO recordings".
	return childWithAccessibleName<QPushButton>(dock(), QStringLiteral("Start or stop ISO recordings"));
}

// True if any visible label in the dock shows the text, bar the two notes. "2 files saved. OBS
// lagged 3 frames while rendering. 5 video frames skipped during encoding." first loses the lagged
// part, then starts with "2 files saved.", and the remainder matches the skipped note. Any other
// remainder fails, and so does "12 files saved.", since the match begins at the label's first
// character.
bool statusReads(const QString &text)
{
	// A busy machine may add notes: frames OBS lagged, at the end of the
	// run's summary, and frames the encoders skipped, after everything.
	static const QRegularExpression laggedNote(QStringLiteral(" OBS lagged \\d+ frames? while rendering\\."));
	static const QRegularExpression skippedNote(QStringLiteral("^ \\d+ video frames? skipped during encoding\\.$"));
	const QList<QLabel *> labels = dock()->findChildren<QLabel *>();
	return std::any_of(labels.cbegin(), labels.cend(), [&text](const QLabel *label) {
		// The lagged note sits between the wanted text and the skipped note, so it has to go
		// before the remainder is compared.
		const QString shown = QString(label->text()).remove(laggedNote);
		return label->isVisible() && shown.startsWith(text) &&
		       (shown.size() == text.size() || skippedNote.match(shown.mid(text.size())).hasMatch());
	});
}

// ffprobe's view of a file: "h264 WxH, aac" or the error.
double probeSeconds(const QString &path)
{
	QProcess ffprobe;
	ffprobe.start(QStringLiteral("ffprobe"),
		      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
		       QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
	// -1 marks a failed or timed-out probe; output that is not a number gives 0 instead.
	if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
		return -1;
	return ffprobe.readAllStandardOutput().trimmed().toDouble();
}

// Lists the streams in file order, for example "h264 1280x720, aac" or, with two audio tracks,
// "h264 1280x720, aac, aac". isoRun relies on this form when it tests the start and the end of the
// string.
QString probe(const QString &path)
{
	QProcess ffprobe;
	ffprobe.start(QStringLiteral("ffprobe"),
		      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
		       QStringLiteral("json"), QStringLiteral("-show_streams"), path});
	// The error text comes back in place of the stream list, so a caller's check fails and can
	// show the reason. After a timeout the text may be empty.
	if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
		return QString::fromUtf8(ffprobe.readAllStandardError());
	QStringList streams;
	const QJsonArray all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput())
				       .object()
				       .value(QStringLiteral("streams"))
				       .toArray();
	for (const QJsonValue &value : all) {
		const QJsonObject stream = value.toObject();
		const QString codec = stream.value(QStringLiteral("codec_name")).toString();
		if (stream.value(QStringLiteral("codec_type")).toString() == QStringLiteral("video"))
			streams.append(QStringLiteral("%1 %2x%3")
					       .arg(codec)
					       .arg(stream.value(QStringLiteral("width")).toInt())
					       .arg(stream.value(QStringLiteral("height")).toInt()));
		else
			streams.append(codec);
	}
	return streams.join(QStringLiteral(", "));
}

// Gives one entry per audio stream in stream order, so an index into the list is the audio track's
// index. A failed probe gives a single entry holding the error text, which a caller can't tell
// from one title by the size alone.
QStringList audioTitles(const QString &path)
{
	QProcess ffprobe;
	ffprobe.start(QStringLiteral("ffprobe"),
		      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
		       QStringLiteral("a"), QStringLiteral("-show_entries"), QStringLiteral("stream_tags=title"),
		       QStringLiteral("-print_format"), QStringLiteral("json"), path});
	if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
		return {QString::fromUtf8(ffprobe.readAllStandardError())};
	QStringList titles;
	const QJsonArray all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput())
				       .object()
				       .value(QStringLiteral("streams"))
				       .toArray();
	// A stream without tags or title still adds an empty string, because a missing JSON key reads
	// as an empty object or string. Skipping it would shift the later titles to the wrong track.
	for (const QJsonValue &value : all)
		titles.append(value.toObject()
				      .value(QStringLiteral("tags"))
				      .toObject()
				      .value(QStringLiteral("title"))
				      .toString());
	return titles;
}

// Decodes the mapped streams into ffmpeg's null output, so no file is written. An empty result
// means the decode ended normally with nothing reported.
QString decodeErrors(const QString &path)
{
	QProcess ffmpeg;
	// -xerror: the first damaged packet ends the decode with an error,
	// where ffmpeg would otherwise conceal it and go on.
	ffmpeg.start(QStringLiteral("ffmpeg"),
		     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-xerror"), QStringLiteral("-i"),
		      path, QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("null"),
		      QStringLiteral("-")});
	if (!ffmpeg.waitForFinished(120000))
		return QStringLiteral("ffmpeg did not finish within 2 minutes");
	const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
	// The exit status is tested as well because an exit code means nothing after a crash.
	if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
		return QStringLiteral("ffmpeg exited with %1: %2").arg(ffmpeg.exitCode()).arg(errors);
	// Messages can be present even with exit code 0, so they are returned rather than dropped.
	return errors;
}

// Returns the settings text that follows "options: ", or an empty string if ffmpeg fails or the
// marker is not found. The stream is copied, not encoded again, since a new encode would replace
// the settings being looked for.
QString x264Options(const QString &path)
{
	// x264 writes its settings as text into its first frame's SEI; the
	// first frames, copied out as a raw stream, hold it.
	QProcess ffmpeg;
	ffmpeg.start(QStringLiteral("ffmpeg"),
		     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
		      QStringLiteral("0:v:0"), QStringLiteral("-c"), QStringLiteral("copy"),
		      QStringLiteral("-frames:v"), QStringLiteral("5"), QStringLiteral("-f"), QStringLiteral("h264"),
		      QStringLiteral("pipe:1")});
	if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
		return QString();
	const QByteArray stream = ffmpeg.readAllStandardOutput();
	const qsizetype start = stream.indexOf("options: ");
	if (start < 0)
		return QString();
	// The text ends at a zero byte. The marker is 9 characters long, so with start 100 and end 400
	// the result is the 291 bytes from 109 on. Without a zero byte the length is -1, which takes
	// the rest of the data.
	const qsizetype end = stream.indexOf('\0', start);
	return QString::fromLatin1(stream.mid(start + 9, end < 0 ? -1 : end - start - 9));
}

void setFolderAndPattern(Scenario &s, const QString &fileType)
{
	openSettings(s);
	// fileType is captured by value because the act may run after this function has returned, when
	// a reference to the argument would dangle.
	s.act(QStringLiteral("choose the folder and the pattern"), [&s, fileType]() {
		s.check(QStringLiteral("open the Recording tab"),
			selectTab(settingsWindow(), QStringLiteral("Recording")));
		typeIntoField(childWithAccessibleName<QLineEdit>(settingsWindow(), QStringLiteral("Output folder")),
			      takesFolder());
		s.check(QStringLiteral("pick %1").arg(fileType),
			chooseComboItem(childWithAccessibleName<QComboBox>(settingsWindow(),
									   QStringLiteral("Recording file type")),
					fileType));
		s.check(QStringLiteral("open the Naming tab"), selectTab(settingsWindow(), QStringLiteral("Naming")));
		// The file names the scenarios expect follow from this pattern: source Backdrop, session
		// 001 and clip 01 give "Backdrop_001_01.mkv". A change here has to be carried into those
		// checks.
		typeIntoField(childWithAccessibleName<QLineEdit>(settingsWindow(), QStringLiteral("Filename pattern")),
			      QStringLiteral("{source}_{session}_{clip}"));
		QTest::keyClick(settingsWindow(), Qt::Key_Escape);
	});
}

void chooseEncoder(Scenario &s, const QString &encoder)
{
	// Opens the settings itself, so it does not depend on another helper having left the window
	// open. Folder, pattern and file type stay as they were.
	openSettings(s);
	s.act(QStringLiteral("record with %1").arg(encoder), [&s, encoder]() {
		s.check(QStringLiteral("open the Recording tab"),
			selectTab(settingsWindow(), QStringLiteral("Recording")));
		s.check(QStringLiteral("pick %1").arg(encoder),
			chooseComboItem(childWithAccessibleName<QComboBox>(settingsWindow(),
									   QStringLiteral("Recording encoder")),
					encoder));
		QTest::keyClick(settingsWindow(), Qt::Key_Escape);
	});
}

// A negative selectedAfter means the dock had no targets before, so the expected count is the
// number of names. When adding to existing targets, pass the new total: 2 names on top of 1 target
// need 3.
void addWithThePicker(Scenario &s, const QStringList &names, int selectedAfter)
{
	s.act(QStringLiteral("click + Add"), []() {
		clickButton(childWithAccessibleName<QPushButton>(dock(), QStringLiteral("Add scenes or sources")));
	});
	// tickRow uses the list without a null check, so the next act depends on this step having
	// found it.
	s.step(QStringLiteral("the picker lists the scenes and sources"), []() { return pickerList() != nullptr; });
	s.act(QStringLiteral("tick and add"), [&s, names]() {
		for (const QString &name : names)
			s.check(QStringLiteral("tick %1").arg(name), tickRow(pickerList(), name));
		QPushButton *add = childWithText<QPushButton>(
			dock()->findChild<QWidget *>(QStringLiteral("tandrelPicker")), QStringLiteral("Add selected"));
		// A missing button becomes a failed check, and the click is then left out instead of being
		// sent to a null pointer.
		s.check(QStringLiteral("\"Add selected\" is enabled"), add && add->isEnabled());
		if (add)
			clickButton(add);
	});
	// The counter's wording does not change with the number, so one target reads "1 Selected" and
	// two read "2 Selected".
	const QString selected = QStringLiteral("%1 Selected").arg(selectedAfter < 0 ? names.size() : selectedAfter);
	s.step(QStringLiteral("the dashboard counts %1").arg(selected),
	       [selected]() { return counterText(QStringLiteral("Selected")) == selected; });
}

// The length is in milliseconds, despite the function's name.
void waitSeconds(Scenario &s, const QString &name, int ms)
{
	// The lambda shares ownership of the clock, which therefore outlives this function and keeps
	// its start time from one poll to the next.
	auto clock = std::make_shared<QElapsedTimer>();
	s.step(name, [clock, ms]() {
		// Starting on the first poll counts the wait from this step's turn, not from the moment
		// the scenario was put together.
		if (!clock->isValid())
			clock->start();
		return clock->elapsed() > ms;
	});
}

// choice is the text of the button to press in the confirmation, such as "Start both". The dock
// must be idle, because the same button stops a running recording.
void startWith(Scenario &s, const QString &choice)
{
	s.act(QStringLiteral("click Start"), []() { clickButton(startButton()); });
	s.step(QStringLiteral("the confirmation opens"), []() {
		// The dialog must be visible as well as found, since a hidden one would be found too.
		auto *dialog = dock()->findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
		return dialog && dialog->isVisible();
	});
	s.act(QStringLiteral("click \"%1\"").arg(choice), [choice]() {
		auto *dialog = dock()->findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
		clickButton(childWithText<QPushButton>(dialog, choice));
	});
}

void screenshot(Scenario &s, const QString &what)
{
	s.act(QStringLiteral("screenshot %1").arg(what), [&s, what]() {
		// The label becomes part of the file name, so it must not hold a slash or another
		// character that file names can't take.
		const QString path =
			qEnvironmentVariable("TANDREL_OUT") + QStringLiteral("/screenshot-%1.png").arg(what);
		const bool saved = saveMainWindowScreenshot(path);
		s.check(QStringLiteral("screenshot %1 saved").arg(what), saved, path);
		if (saved)
			s.note(QStringLiteral("SCREENSHOT %1").arg(path));
	});
}

QStringList filesIn(const QString &folder)
{
	// Hidden entries and folders are listed too, so leftovers show up in the checks. QDir sorts by
	// name and ignores case by default, which the comparisons of joined names rely on. A folder
	// that does not exist gives an empty list.
	return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
}

// A take's timeline is written on a thread of its own once its files are
// saved: "Take …" .otio and .edl, each first written as a hidden part file,
// and the lock that reserves its name meanwhile.
static bool isTimelineFile(const QString &name)
{
	// Goes by the start of the name alone, so a recording of a source whose name begins with "Take
	// " would count as a timeline. Target names in the scenarios have to avoid that.
	return name.startsWith(QStringLiteral("Take ")) || name.startsWith(QStringLiteral(".tandrel-timeline-"));
}

static bool isFinishedTimeline(const QString &name)
{
	return isTimelineFile(name) &&
	       (name.endsWith(QStringLiteral(".otio")) || name.endsWith(QStringLiteral(".edl")));
}

QStringList recordingsIn(const QString &folder)
{
	QStringList recordings = filesIn(folder);
	// What remains is whatever is not a timeline, not just video files, so a stray file makes a
	// comparison with the expected names fail.
	recordings.removeIf(isTimelineFile);
	return recordings;
}

QStringList timelinesIn(const QString &folder)
{
	QStringList timelines = filesIn(folder);
	timelines.removeIf([](const QString &name) { return !isFinishedTimeline(name); });
	return timelines;
}

// takes is the number of takes in the folder so far, not the number since the last wait.
void waitForTimelines(Scenario &s, int takes)
{
	s.step(
		QStringLiteral("the takes' timelines are written"),
		[takes]() {
			const QStringList files = filesIn(takesFolder());
			// Both counts must agree. For 2 takes there must be 4 finished files and 4 timeline
			// files in total; a lock or part file still there makes the total 5, and the step goes
			// on waiting. The first count alone would pass while the writer was still busy.
			return timelinesIn(takesFolder()).size() == 2 * takes &&
			       std::count_if(files.cbegin(), files.cend(), isTimelineFile) == 2 * takes;
		},
		15000);
}

// Every take leaves its timeline as "Take NNN <date> <time>" .otio and .edl.
void checkTimelines(Scenario &s, int takes)
{
	const QStringList timelines = timelinesIn(takesFolder());
	s.saw(QStringLiteral("timelines"), timelines.join(QStringLiteral(", ")));
	s.check(QStringLiteral("a timeline pair per take"), timelines.size() == 2 * takes,
		timelines.join(QStringLiteral(", ")));
	for (int take = 1; take <= takes; take++) {
		// The number is padded to three digits, so take 1 looks for "Take 001 ". The closing space
		// keeps the prefix from matching a longer number. Numbering is taken to start at 1.
		const QString prefix = QStringLiteral("Take %1 ").arg(take, 3, 10, QLatin1Char('0'));
		const qsizetype named =
			std::count_if(timelines.cbegin(), timelines.cend(),
				      [&prefix](const QString &name) { return name.startsWith(prefix); });
		s.check(QStringLiteral("take %1 has its .otio and .edl").arg(take), named == 2,
			timelines.join(QStringLiteral(", ")));
	}
}

// "Start both" ties the run to OBS's recording: stopping OBS's recording
// stops the run; "Stop ISO recordings" alone leaves OBS recording.
void bothRun(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s);
	addWithThePicker(s, {QStringLiteral("Backdrop")});
	startWith(s, QStringLiteral("Start both"));
	// The run and OBS's recording come up separately, so both are required before the clock for
	// the recording time starts.
	s.step(
		QStringLiteral("the clip records and OBS records"),
		[]() {
			return counterText(QStringLiteral("Recording")) == QStringLiteral("1 Recording") &&
			       obs_frontend_recording_active();
		},
		15000);
	waitSeconds(s, QStringLiteral("record a while"), 2500);
	// The stop goes to OBS, not to the dock's button, because this half tests that the run ends
	// along with OBS.
	s.act(QStringLiteral("stop OBS's recording"), []() { obs_frontend_recording_stop(); });
	s.step(
		QStringLiteral("the run stops with OBS and saves its file"),
		[]() { return statusReads(QStringLiteral("1 file saved.")); }, 20000);
	// The saved file and the end of OBS's recording are waited for one after the other, as either
	// may come first.
	s.step(QStringLiteral("OBS's recording has ended"), []() { return !obs_frontend_recording_active(); }, 20000);
	// OBS tears its last recording down for a moment after it reports the stop.
	waitSeconds(s, QStringLiteral("let OBS finish its file"), 3000);

	// The target added earlier is still in the dock, so the second run goes straight to Start.
	startWith(s, QStringLiteral("Start both"));
	s.step(
		QStringLiteral("both record again"),
		[]() {
			return counterText(QStringLiteral("Recording")) == QStringLiteral("1 Recording") &&
			       obs_frontend_recording_active();
		},
		15000);
	waitSeconds(s, QStringLiteral("record a while again"), 2500);
	s.act(QStringLiteral("click Stop ISO recordings"), []() { clickButton(startButton()); });
	s.step(
		QStringLiteral("the ISO run ends"), []() { return statusReads(QStringLiteral("1 file saved.")); },
		20000);
	s.act(QStringLiteral("OBS keeps recording"), [&s]() {
		// This must be read before the stop below, which ends the recording that the ISO stop was
		// meant to leave alone.
		s.check(QStringLiteral("OBS's recording is still active"), obs_frontend_recording_active());
		obs_frontend_recording_stop();
	});
	s.step(
		QStringLiteral("OBS's recording ends when asked"), []() { return !obs_frontend_recording_active(); },
		20000);
	waitForTimelines(s, 2);
	s.act(QStringLiteral("look at the files"), [&s]() {
		const QStringList takes = recordingsIn(takesFolder());
		s.saw(QStringLiteral("ISO folder"), takes.join(QStringLiteral(", ")));
		// The session number rises from 001 to 002 between the runs, while the clip number is 01
		// in both.
		s.checkEqual(QStringLiteral("one ISO file per run"), takes.join(QStringLiteral(", ")),
			     QStringLiteral("Backdrop_001_01.mkv, Backdrop_002_01.mkv"));
		checkTimelines(s, 2);
		const QStringList obsFiles =
			filesIn(qEnvironmentVariable("TANDREL_OUT") + QStringLiteral("/obs-recordings"));
		s.saw(QStringLiteral("OBS folder"), obsFiles.join(QStringLiteral(", ")));
		s.check(QStringLiteral("OBS recorded twice"), obsFiles.size() == 2,
			obsFiles.join(QStringLiteral(", ")));
	});
}

// With "follow" on, OBS's recording starts, pauses, resumes and stops the
// run; with it off, OBS's recording starts nothing.
void followRun(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s);
	addWithThePicker(s, {QStringLiteral("Backdrop")});
	// Nothing in this scenario switches follow on, so this half needs it to be on already. The
	// dock's Start button is not touched, and no confirmation is answered.
	s.act(QStringLiteral("start OBS's recording"), []() { obs_frontend_recording_start(); });
	s.step(
		QStringLiteral("a run follows"),
		[]() { return counterText(QStringLiteral("Recording")) == QStringLiteral("1 Recording"); }, 15000);
	waitSeconds(s, QStringLiteral("record a while"), 1500);
	s.act(QStringLiteral("pause OBS's recording"), []() { obs_frontend_recording_pause(true); });
	s.step(
		QStringLiteral("the run pauses with OBS"),
		[]() { return statusReads(QStringLiteral("Paused with OBS.")); }, 10000);
	waitSeconds(s, QStringLiteral("stay paused"), 1500);
	s.act(QStringLiteral("resume OBS's recording"), []() { obs_frontend_recording_pause(false); });
	s.step(
		QStringLiteral("the run resumes"),
		[]() { return counterText(QStringLiteral("Recording")) == QStringLiteral("1 Recording"); }, 10000);
	waitSeconds(s, QStringLiteral("record again"), 1500);
	s.act(QStringLiteral("stop OBS's recording"), []() { obs_frontend_recording_stop(); });
	s.step(
		QStringLiteral("the run stops with it"), []() { return statusReads(QStringLiteral("1 file saved.")); },
		20000);
	s.step(QStringLiteral("OBS's recording has ended"), []() { return !obs_frontend_recording_active(); }, 20000);
	waitForTimelines(s, 1);
	s.act(QStringLiteral("one file for the paused and resumed run"), [&s]() {
		// The pause must not split the recording: a second clip from the same run would appear as
		// another name and fail the comparison.
		const QStringList takes = recordingsIn(takesFolder());
		s.saw(QStringLiteral("ISO folder"), takes.join(QStringLiteral(", ")));
		s.checkEqual(QStringLiteral("one file"), takes.join(QStringLiteral(", ")),
			     QStringLiteral("Backdrop_001_01.mkv"));
		checkTimelines(s, 1);
	});

	openSettings(s);
	s.act(QStringLiteral("switch follow off"), [&s]() {
		s.check(QStringLiteral("open the Recording tab"),
			selectTab(settingsWindow(), QStringLiteral("Recording")));
		// A click flips the box, so it turns follow off only because it was on until now. The
		// earlier run has ended by this point.
		clickButton(childWithAccessibleName<QCheckBox>(settingsWindow(),
							       QStringLiteral("Start and stop with OBS recording")));
		QTest::keyClick(settingsWindow(), Qt::Key_Escape);
	});
	// OBS ignores a start while its last recording is still being torn down:
	// press its start again until it records.
	auto lastTry = std::make_shared<QElapsedTimer>();
	s.step(
		QStringLiteral("OBS records"),
		[lastTry]() {
			if (obs_frontend_recording_active())
				return true;
			// The first poll asks at once, as the clock is not yet valid. After that there is at
			// least a second between requests, however often the step is polled.
			if (!lastTry->isValid() || lastTry->elapsed() > 1000) {
				obs_frontend_recording_start();
				lastTry->start();
			}
			return false;
		},
		15000);
	// That nothing happens can't be waited for directly, so a run gets 2 seconds to appear before
	// the checks below. In the first half a run had up to 15 seconds.
	waitSeconds(s, QStringLiteral("give a run the chance to start"), 2000);
	s.act(QStringLiteral("nothing followed"), [&s]() {
		s.checkEqual(QStringLiteral("no ISO run"), startButton()->text(),
			     QStringLiteral("Start ISO recordings"));
		s.checkEqual(QStringLiteral("nothing records"), counterText(QStringLiteral("Recording")),
			     QStringLiteral("0 Recording"));
		// follow is off, so the recording has to be stopped here; the last step then waits until
		// OBS is idle again.
		obs_frontend_recording_stop();
	});
	s.step(QStringLiteral("OBS's recording ends"), []() { return !obs_frontend_recording_active(); }, 20000);
}

void isoRun(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s);
	// Two targets in one run tell files from takes: the run leaves two recordings but a single
	// pair of timelines.
	addWithThePicker(s, {QStringLiteral("Stage"), QStringLiteral("Backdrop")});
	s.act(QStringLiteral("click Start"), []() { clickButton(startButton()); });
	s.step(QStringLiteral("the confirmation opens"), []() {
		auto *dialog = dock()->findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
		return dialog && dialog->isVisible();
	});
	s.act(QStringLiteral("click \"Start ISO only\""), []() {
		auto *dialog = dock()->findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
		clickButton(childWithText<QPushButton>(dialog, QStringLiteral("Start ISO only")));
	});
	s.step(
		QStringLiteral("both targets record"),
		[]() { return counterText(QStringLiteral("Recording")) == QStringLiteral("2 Recording"); }, 15000);
	s.act(QStringLiteral("read the running dock"), [&s]() {
		s.saw(QStringLiteral("start button"), startButton()->text());
		// The text is read while the run is on and again at the end, so both changes of the button
		// are covered.
		s.checkEqual(QStringLiteral("the button stops"), startButton()->text(),
			     QStringLiteral("Stop ISO recordings"));
	});
	s.step(QStringLiteral("record a while"), []() {
		static QElapsedTimer clock;
		if (!clock.isValid())
			clock.start();
		return clock.elapsed() > 3000;
	});
	// The output folder's room and how long it lasts at the two clips' rate.
	s.step(QStringLiteral("the free space shows with the time it lasts"), []() {
		auto *line = dock()->findChild<QLabel *>(QStringLiteral("tandrelFreeSpace"));
		// A line such as "1.5 TB free in the output folder, about 3 hours at the current rate"
		// matches. The time may be worded in any way but can't be missing, so the step waits until
		// the line includes an estimate.
		static const QRegularExpression shown(
			QStringLiteral("^[0-9.]+ [kMGT]?B free in the output folder, about .+ at the current rate$"));
		return line && line->isVisible() && shown.match(line->text()).hasMatch();
	});
	s.act(QStringLiteral("read the free space"), [&s]() {
		s.saw(QStringLiteral("free space"),
		      dock()->findChild<QLabel *>(QStringLiteral("tandrelFreeSpace"))->text());
	});
	s.act(QStringLiteral("click Stop"), []() { clickButton(startButton()); });
	s.step(
		QStringLiteral("the status line reads \"2 files saved.\""),
		[]() { return statusReads(QStringLiteral("2 files saved.")); }, 15000);
	// The saved message can come before the timelines are written, so the folder is looked at only
	// after this wait. The count is 1 because both targets belong to the same take.
	waitForTimelines(s, 1);
	s.act(QStringLiteral("look in the output folder"), [&s]() {
		const QStringList files = recordingsIn(takesFolder());
		s.saw(QStringLiteral("output folder"), filesIn(takesFolder()).join(QStringLiteral(", ")));
		// Backdrop comes first because the folder is listed by name, although Stage was ticked
		// first.
		s.checkEqual(QStringLiteral("two files, named by the pattern, and the take's timeline"),
			     files.join(QStringLiteral(", ")), QStringLiteral("Backdrop_001_01.mkv, Stage_001_01.mkv"));
		for (const QString &file : files) {
			const QString streams = probe(QDir(takesFolder()).filePath(file));
			s.saw(file, streams);
			// "h264 1280x720, aac" passes. An error text from ffprobe fails at the first test and
			// is shown as the check's detail.
			s.check(QStringLiteral("%1 is playable H.264 with AAC").arg(file),
				streams.startsWith(QStringLiteral("h264 ")) && streams.endsWith(QStringLiteral("aac")),
				streams);
		}
		s.checkEqual(QStringLiteral("the button starts again"), startButton()->text(),
			     QStringLiteral("Start ISO recordings"));
	});
}
