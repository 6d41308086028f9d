// SPDX-License-Identifier: GPL-2.0-or-later
// The recording cards during a real run, read as a user reads them: the
// status pill, the duration, the name and pattern lines, the rename page and
// the remove button, on OBS's dark and light themes.
#include "dock-steps.hpp"
#include "run-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <obs.h>

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <map>
#include <memory>

namespace {

// Looked up afresh on each call and null when no such card is in the dock, which cardsRun uses to
// tell that Spare's card has gone.
QFrame *card(const QString &name)
{
	return childWithAccessibleName<QFrame>(dock(), QStringLiteral("Recording card: %1").arg(name));
}

// Null when the card is missing and also when the card has no such label, so callers need only one
// test.
QLabel *cardLabel(const QString &name, const char *objectName)
{
	QFrame *frame = card(name);
	return frame ? frame->findChild<QLabel *>(QString::fromLatin1(objectName)) : nullptr;
}

// An empty text stands for "no pill to read", so a poll on a card that is not there yet simply
// fails and is tried again.
QString pillText(const QString &name)
{
	QLabel *pill = cardLabel(name, "tandrelCardStatus");
	return pill ? pill->text() : QString();
}

// Elided labels carry their whole text as their accessible name.
QString fullText(const QString &name, const char *objectName)
{
	QLabel *label = cardLabel(name, objectName);
	return label ? label->accessibleName() : QString();
}

// A hidden label counts as no line at all: empty means the user sees no "Next" line, even if the
// label still holds an old text.
QString nextLine(const QString &name)
{
	QLabel *label = cardLabel(name, "tandrelNextNaming");
	return label && label->isVisible() ? label->accessibleName() : QString();
}

// Found by accessible name inside the card, since each card has its own duration label. Empty
// while the label is hidden.
QString duration(const QString &name)
{
	QFrame *frame = card(name);
	QLabel *label =
		frame ? childWithAccessibleName<QLabel>(frame, QStringLiteral("Recorded video duration")) : nullptr;
	return label && label->isVisible() ? label->text() : QString();
}

// Every pill text each card shows, in order, sampled faster than the
// dashboard refreshes.
struct PillWatch {
	QStringList names;
	// By card name, the texts in the order they appeared, with neighbouring repeats dropped.
	std::map<QString, QStringList> seen;
	QTimer timer;

	// Call once per watch, as a second call would connect the timer again. The lambda holds a bare
	// `this`, which is sound because the timer is a member and its connection ends with it.
	void start(const QStringList &watched)
	{
		names = watched;
		QObject::connect(&timer, &QTimer::timeout, [this]() { sample(); });
		timer.start(20);
	}

	// Runs on each timer tick, and is also called directly by cardsRun at moments that a tick
	// could miss.
	void sample()
	{
		for (const QString &name : names) {
			const QString text = pillText(name);
			QStringList &list = seen[name];
			// Ticks reading "Recording", "Recording", "Finishing" leave two entries. An empty text
			// is skipped, so a card that disappears keeps the last text it showed as its final
			// entry.
			if (!text.isEmpty() && (list.isEmpty() || list.last() != text))
				list.append(text);
		}
	}
};

// Adds three steps: click, wait for the page, type. The lambdas hold copies of the strings, so
// they do not depend on the caller's arguments staying alive.
void renameWith(Scenario &s, const QString &name, const QString &pattern)
{
	s.act(QStringLiteral("click Rename… on %1").arg(name), [name]() {
		clickButton(childWithAccessibleName<QPushButton>(dock(),
								 QStringLiteral("Rename recording for %1").arg(name)));
	});
	// The page can exist while hidden, so finding it is not enough: the typing that follows needs
	// it on screen.
	s.step(QStringLiteral("the rename page opens"), []() {
		QWidget *page = dock()->findChild<QWidget *>(QStringLiteral("tandrelRename"));
		return page && page->isVisible();
	});
	s.act(QStringLiteral("type %1 and press Return").arg(pattern), [pattern]() {
		QWidget *page = dock()->findChild<QWidget *>(QStringLiteral("tandrelRename"));
		typeIntoField(childWithAccessibleName<QLineEdit>(page, QStringLiteral("Recording naming override")),
			      pattern);
	});
}

// True when `expected` appears within `seen` in that order, with other texts allowed before,
// between and after. Seen "Selected, Starting, Recording, Finishing" against "Starting, Recording,
// Finishing" moves `next` from 0 to 3, which passes.
bool inOrder(const QStringList &seen, const QStringList &expected)
{
	qsizetype next = 0;
	for (const QString &text : seen) {
		// The bound is tested first because texts may follow the last match, when `next` is
		// already past the end of `expected`.
		if (next < expected.size() && text == expected[next])
			next++;
	}
	return next == expected.size();
}

// `darkTheme` does not switch the theme. It only picks the pill colours to expect and the
// screenshot's name, so OBS must already be running in the matching theme.
void cardsRun(Scenario &s, bool darkTheme)
{
	const QString theme = darkTheme ? QStringLiteral("dark") : QStringLiteral("light");
	// Shared by the steps that start, sample and read it, so it lives as long as the last lambda
	// holding it.
	auto watch = std::make_shared<PillWatch>();
	openTheDock(s);
	setFolderAndPattern(s);
	addWithThePicker(s, {QStringLiteral("Backdrop"), QStringLiteral("Spare")});
	s.step(QStringLiteral("two cards, both \"Selected\""), []() {
		return pillText(QStringLiteral("Backdrop")) == QStringLiteral("Selected") &&
		       pillText(QStringLiteral("Spare")) == QStringLiteral("Selected");
	});

	renameWith(s, QStringLiteral("Backdrop"), QStringLiteral("{source}-take{session}-{clip}"));
	// With session 001 and clip 01 the override gives Backdrop-take001-01.mkv. No clip is running
	// yet, so the new pattern applies at once and there is no "Next" line.
	s.step(QStringLiteral("Backdrop's card names its next file by the override"), []() {
		return fullText(QStringLiteral("Backdrop"), "tandrelFilename") ==
			       QStringLiteral("Backdrop-take001-01.mkv") &&
		       fullText(QStringLiteral("Backdrop"), "tandrelNaming") ==
			       QStringLiteral("Pattern · {source}-take{session}-{clip}") &&
		       nextLine(QStringLiteral("Backdrop")).isEmpty();
	});

	// Must come before the click on Start, or the short-lived "Starting" could pass unseen.
	s.act(QStringLiteral("watch the pills"),
	      [watch]() { watch->start({QStringLiteral("Backdrop"), QStringLiteral("Spare")}); });
	s.act(QStringLiteral("click Start"), []() { clickButton(startButton()); });
	s.step(QStringLiteral("the confirmation opens"), []() {
		auto *dialog = dock()->findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
		return dialog && dialog->isVisible();
	});
	s.act(QStringLiteral("click \"Start ISO only\""), [watch]() {
		auto *dialog = dock()->findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
		clickButton(childWithText<QPushButton>(dialog, QStringLiteral("Start ISO only")));
		// The run starts inside the click; what the cards say right after it.
		watch->sample();
	});
	s.step(
		QStringLiteral("both cards record"),
		[]() {
			return pillText(QStringLiteral("Backdrop")) == QStringLiteral("Recording") &&
			       pillText(QStringLiteral("Spare")) == QStringLiteral("Recording") &&
			       counterText(QStringLiteral("Recording")) == QStringLiteral("2 Recording");
		},
		15000);
	s.act(QStringLiteral("the pill's colours"), [&s, darkTheme]() {
		// Used without a null test: the step before has just read "Recording" from this same pill,
		// so the label is there.
		const QString style = cardLabel(QStringLiteral("Backdrop"), "tandrelCardStatus")->styleSheet();
		s.saw(QStringLiteral("Recording pill"), style);
		const QString expected = darkTheme ? QStringLiteral("color: #ffd7dc; background: #662634;")
						   : QStringLiteral("color: #8a162a; background: #fde1e6;");
		s.check(QStringLiteral("red for this theme"), style.contains(expected), style);
	});

	auto firstDuration = std::make_shared<QString>();
	waitSeconds(s, QStringLiteral("record a while"), 1500);
	s.act(QStringLiteral("read the duration"),
	      [firstDuration]() { *firstDuration = duration(QStringLiteral("Backdrop")); });
	// The duration shows whole seconds, so a wait of more than two seconds is sure to change the
	// text.
	waitSeconds(s, QStringLiteral("record on"), 2100);
	s.act(QStringLiteral("the duration grows"), [&s, firstDuration]() {
		const QString later = duration(QStringLiteral("Backdrop"));
		s.saw(QStringLiteral("durations"), *firstDuration + QStringLiteral(" then ") + later);
		static const QRegularExpression format(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
		s.check(QStringLiteral("hh:mm:ss"), format.match(later).hasMatch(), later);
		// Comparing as text works because the fields have a fixed width with leading zeros:
		// "00:00:09" sorts before "00:00:10".
		s.check(QStringLiteral("later is longer"), later > *firstDuration, later);
	});

	// Unlike Backdrop's, this rename comes while the clip records, so it may only affect the clip
	// after it.
	renameWith(s, QStringLiteral("Spare"), QStringLiteral("{source}-late-{clip}"));
	s.step(QStringLiteral("Spare keeps its running clip's pattern and shows the next one"), []() {
		return fullText(QStringLiteral("Spare"), "tandrelNaming") ==
			       QStringLiteral("Pattern · {source}_{session}_{clip}") &&
		       nextLine(QStringLiteral("Spare")) == QStringLiteral("Next · {source}-late-{clip}");
	});
	screenshot(s, QStringLiteral("run-%1").arg(theme));

	s.act(QStringLiteral("remove Spare while it records"), []() {
		clickButton(
			childWithAccessibleName<QAbstractButton>(dock(), QStringLiteral("Remove recording for Spare")));
	});
	// The run goes on with Backdrop, so the status line gives a running count, "1 saved.", and not
	// the closing "files saved" summary.
	s.step(
		QStringLiteral("Spare's card stays until its file is saved, then goes"),
		[]() {
			return card(QStringLiteral("Spare")) == nullptr &&
			       counterText(QStringLiteral("Selected")) == QStringLiteral("1 Selected") &&
			       statusReads(QStringLiteral("1 saved."));
		},
		15000);

	// The same button starts and stops a run.
	s.act(QStringLiteral("click Stop"), []() { clickButton(startButton()); });
	s.step(
		QStringLiteral("Backdrop's card reads Saved"),
		[]() {
			return pillText(QStringLiteral("Backdrop")) == QStringLiteral("Saved") &&
			       statusReads(QStringLiteral("2 files saved."));
		},
		15000);
	s.act(QStringLiteral("what the cards went through"), [&s, watch]() {
		// Takes in a "Saved" that the timer may not have ticked on yet, then stops the timer so
		// the lists no longer change.
		watch->sample();
		watch->timer.stop();
		const QStringList backdrop = watch->seen[QStringLiteral("Backdrop")];
		const QStringList spare = watch->seen[QStringLiteral("Spare")];
		s.saw(QStringLiteral("Backdrop's pills"), backdrop.join(QStringLiteral(" → ")));
		s.saw(QStringLiteral("Spare's pills"), spare.join(QStringLiteral(" → ")));
		// A clip's first video can arrive while the next target's clip is
		// still being set up, so only the last one started is sure to be seen
		// before its first packet.
		s.check(QStringLiteral("Backdrop: Recording, Finishing, Saved"),
			inOrder(backdrop,
				{QStringLiteral("Recording"), QStringLiteral("Finishing"), QStringLiteral("Saved")}));
		// "Saved" is not expected here, because Spare's card goes away once its file is saved.
		s.check(QStringLiteral("Spare: Starting, Recording, Finishing, then gone"),
			inOrder(spare, {QStringLiteral("Starting"), QStringLiteral("Recording"),
					QStringLiteral("Finishing")}));
		s.checkEqual(QStringLiteral("counters after the run"),
			     counterText(QStringLiteral("Selected")) + QStringLiteral(", ") +
				     counterText(QStringLiteral("Recording")) + QStringLiteral(", ") +
				     counterText(QStringLiteral("Attention")),
			     QStringLiteral("1 Selected, 0 Recording, 0 Attention"));
		s.checkEqual(QStringLiteral("Backdrop's card names its file"),
			     fullText(QStringLiteral("Backdrop"), "tandrelFilename"),
			     QStringLiteral("Backdrop-take001-01.mkv"));
		// Spare's file keeps the folder-wide pattern, as its clip was already running when the
		// override "-late-" was typed.
		s.checkEqual(QStringLiteral("files"), recordingsIn(takesFolder()).join(QStringLiteral(", ")),
			     QStringLiteral("Backdrop-take001-01.mkv, Spare_001_01.mkv"));
	});
	// The closing screenshot grabs the screen: let the dock paint "Saved".
	waitSeconds(s, QStringLiteral("let the dock repaint"), 600);
}

} // namespace

void cardsRunDark(Scenario &s)
{
	cardsRun(s, true);
}

void cardsRunLight(Scenario &s)
{
	cardsRun(s, false);
}

namespace {

// A looping 440 Hz tone, played by OBS's media source in the
// scene "Stage".
void addToneToStage(Scenario &s)
{
	s.act(QStringLiteral("add a tone to Stage"), [&s]() {
		const QString path = qEnvironmentVariable("TANDREL_OUT") + QStringLiteral("/tone.wav");
		// Blocks until ffmpeg has finished, so the file is complete before the source opens it.
		// `-y` replaces a tone left by an earlier run.
		const int made = QProcess::execute(QStringLiteral("ffmpeg"),
						   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
						    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
						    QStringLiteral("sine=frequency=440:duration=5"),
						    QStringLiteral("-af"), QStringLiteral("volume=0.5"), path});
		s.check(QStringLiteral("tone file made"), made == 0);
		obs_data_t *settings = obs_data_create();
		obs_data_set_string(settings, "local_file", path.toUtf8().constData());
		// The file lasts only five seconds, less than the scenario needs.
		obs_data_set_bool(settings, "looping", true);
		obs_source_t *tone = obs_source_create("ffmpeg_source", "Tone", settings, nullptr);
		obs_source_t *stage = obs_get_source_by_name("Stage");
		if (tone && stage)
			obs_scene_add(obs_scene_from_source(stage), tone);
		// These give up only the references taken here. The scene item holds its own, which keeps
		// the tone alive in Stage.
		obs_source_release(stage);
		obs_source_release(tone);
		obs_data_release(settings);
	});
}

// The card's line under its meter: "%1 dBFS", "No signal", "Silent" or "Paused".
QString audioLine(const QString &name)
{
	QFrame *frame = card(name);
	if (!frame)
		return QString();
	// The line is recognised by its wording, so a change to these texts in the dock must be made
	// here too. Empty when no label matches.
	const QList<QLabel *> labels = frame->findChildren<QLabel *>();
	for (QLabel *label : labels) {
		const QString text = label->text();
		if (text.endsWith(QStringLiteral(" dBFS")) || text == QStringLiteral("No signal") ||
		    text == QStringLiteral("Silent") || text == QStringLiteral("Paused"))
			return text;
	}
	return QString();
}

// Tells only that there is a picture, not what it shows.
bool showsPicture(const QString &name)
{
	QLabel *preview = cardLabel(name, "tandrelPreview");
	return preview && !preview->pixmap().isNull();
}

// "No signal", "Silent", "Paused" and a missing line all fail the first test. A reading of exactly
// -60 dBFS does not count as hearing either.
bool hearsTheTone(const QString &name)
{
	return audioLine(name).endsWith(QStringLiteral(" dBFS")) && audioLine(name) != QStringLiteral("-60 dBFS");
}

} // namespace

// The cards' thumbnails and meters, before and during a run of the scene
// "Stage", which shows a picture and plays a tone.
void liveViewsRun(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s);
	addToneToStage(s);
	addWithThePicker(s, {QStringLiteral("Stage")});
	s.step(
		QStringLiteral("before the run the card shows the scene and hears its tone"),
		[]() { return showsPicture(QStringLiteral("Stage")) && hearsTheTone(QStringLiteral("Stage")); }, 10000);
	s.act(QStringLiteral("the level before the run"),
	      [&s]() { s.saw(QStringLiteral("audio line"), audioLine(QStringLiteral("Stage"))); });
	startWith(s, QStringLiteral("Start ISO only"));
	s.step(
		QStringLiteral("the scene records"),
		[]() { return counterText(QStringLiteral("Recording")) == QStringLiteral("1 Recording"); }, 15000);
	// Picture and tone were already there before Start, so without this wait the next step could
	// pass on what was left from then.
	waitSeconds(s, QStringLiteral("let the meter follow the recording"), 1500);
	s.step(
		QStringLiteral("during the run the card shows what is recorded"),
		[]() { return showsPicture(QStringLiteral("Stage")) && hearsTheTone(QStringLiteral("Stage")); }, 5000);
	s.act(QStringLiteral("the level during the run"), [&s]() {
		const QString line = audioLine(QStringLiteral("Stage"));
		s.saw(QStringLiteral("audio line"), line);
		// ffmpeg's sine is at an eighth of full scale (-18 dBFS), halved
		// here: the meter shows its peak at -24 dBFS.
		const int db = line.section(QLatin1Char(' '), 0, 0).toInt();
		// "-24 dBFS" is cut at the first space and read as -24. A line without a number, such as
		// "Silent", reads as 0 and fails the range, which allows 3 dB either way.
		s.check(QStringLiteral("about -24 dBFS"), db >= -27 && db <= -21, line);
		// Goes into the report only; nothing is checked against it.
		s.saw(QStringLiteral("meter"), card(QStringLiteral("Stage"))
						       ->findChild<QWidget *>(QStringLiteral("tandrelAudioMeter"))
						       ->accessibleDescription());
	});
	screenshot(s, QStringLiteral("run-live-views"));
	s.act(QStringLiteral("click Stop"), []() { clickButton(startButton()); });
	s.step(
		QStringLiteral("the clip is saved"), []() { return statusReads(QStringLiteral("1 file saved.")); },
		15000);
}
