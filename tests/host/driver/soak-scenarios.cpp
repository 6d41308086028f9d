// SPDX-License-Identifier: GPL-2.0-or-later
// The chaos soak's take (scripts/chaos-soak): one run of one to four targets
// in one file type, ended by one fault, and the start after it. The plan
// comes from the environment the soak script sets:
//   TANDREL_SOAK_TYPE     the file type's label in the settings list
//   TANDREL_SOAK_TARGETS  the targets' names, comma-separated
//   TANDREL_SOAK_FAULT    killed-starting, killed-recording, killed-stopping,
//                         killed-finishing, killed-moving, killed-with-writers,
//                         disk-fills, writer-stops
//   TANDREL_SOAK_MS       how long every target records before the fault
//                         (or before the stop that meets it)
//   TANDREL_SOAK_AFTER_MS killed-starting, killed-stopping: how long after
//                         the click on Start or Stop
//   TANDREL_SOAK_NTH      killed-moving: at which file put into place
//   TANDREL_SOAK_ROOM_KB  disk-fills: the room left before the start
// The soak script, not the driver, judges what became of each take: the
// driver says what it did and when, and what the dock showed.
#include "dock-steps.hpp"
#include "run-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QString plan(const char *name)
{
	return qEnvironmentVariable(name);
}

int planNumber(const char *name, int fallback)
{
	bool ok = false;
	const int value = qEnvironmentVariable(name).toInt(&ok);
	return ok ? value : fallback;
}

QStringList cardStates()
{
	QStringList states;
	for (const QLabel *pill : dock()->findChildren<QLabel *>(QStringLiteral("tandrelCardStatus")))
		if (pill->isVisible())
			states.append(pill->text());
	return states;
}

QStringList workingFolders()
{
	return QDir(takesFolder()).entryList({QStringLiteral(".tandrel-*")}, QDir::Dirs | QDir::Hidden);
}

qint64 bytesIn(const QString &folder)
{
	qint64 total = 0;
	for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
		total += file.size();
	return total;
}

qint64 freeBytes(const QString &folder)
{
	struct statvfs info = {};
	if (statvfs(QFile::encodeName(folder).constData(), &info) != 0)
		return -1;
	return qint64(info.f_bavail) * qint64(info.f_frsize);
}

// How much each working folder holds when the fault comes.
void sawWorkingBytes(Scenario &s)
{
	QStringList working;
	for (const QString &folder : workingFolders())
		working.append(QStringLiteral("%1=%2").arg(folder).arg(bytesIn(QDir(takesFolder()).filePath(folder))));
	s.saw(QStringLiteral("working bytes at the fault"), working.join(QStringLiteral(", ")));
}

// What the fault met, for the soak's table; then the end this take was
// planned to have. Its findings are complete here: the plan was carried out.
void killHere(Scenario &s, const QString &moment)
{
	s.saw(QStringLiteral("killed"), moment);
	s.saw(QStringLiteral("cards at the kill"), cardStates().join(QStringLiteral(", ")));
	sawWorkingBytes(s);
	s.note(QStringLiteral("DONE"));
	kill(getpid(), SIGKILL);
}

// The recorded time, from every target recording to the fault or the stop.
void sawRecorded(Scenario &s, const QElapsedTimer &clock)
{
	s.saw(QStringLiteral("recorded ms"), QString::number(clock.isValid() ? clock.elapsed() : 0));
}

// Killed on the `nth` name that appears in the output folder or in a folder
// made there (an HLS take's segments): a take moved into place, partly.
// Watched on a thread of its own with inotify, so that the kill falls
// between two moves rather than at the next pass of the user-interface
// thread. Its own file says which name it was.
void killOnNthMove(const QString &folder, int nth)
{
	const QByteArray path = QFile::encodeName(folder);
	const QByteArray note =
		QFile::encodeName(qEnvironmentVariable("TANDREL_OUT") + QStringLiteral("/soak-moved.txt"));
	std::thread([path, note, nth]() {
		const int watch = inotify_init1(IN_CLOEXEC);
		if (watch < 0 || inotify_add_watch(watch, path.constData(), IN_CREATE | IN_MOVED_TO) < 0)
			return;
		int seen = 0;
		alignas(inotify_event) char buffer[8192];
		for (;;) {
			const ssize_t length = read(watch, buffer, sizeof(buffer));
			if (length <= 0)
				return;
			for (ssize_t at = 0; at < length;) {
				const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
				at += ssize_t(sizeof(inotify_event) + event->len);
				const QByteArray name = event->len ? QByteArray(event->name) : QByteArray();
				// Working folders, markers and the timeline's files are not a take's.
				if (name.isEmpty() || name.startsWith('.') || name.startsWith("Take "))
					continue;
				if (event->mask & IN_ISDIR)
					inotify_add_watch(watch, (path + '/' + name).constData(),
							  IN_CREATE | IN_MOVED_TO);
				if (++seen < nth)
					continue;
				const int out = open(note.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
				if (out >= 0) {
					const QByteArray line = QByteArray::number(seen) + ' ' + name + '\n';
					(void)!write(out, line.constData(), size_t(line.size()));
					close(out);
				}
				kill(getpid(), SIGKILL);
			}
		}
	}).detach();
}

void fillTheDisk(Scenario &s, int roomKb)
{
	s.act(QStringLiteral("fill the disk until the planned room is left"), [&s, roomKb]() {
		QFile filler(takesFolder() + QStringLiteral("/filler.bin"));
		const QByteArray block(4096, 'x');
		const bool open = filler.open(QIODevice::WriteOnly);
		while (open && filler.write(block) == block.size() && filler.flush())
			;
		filler.close();
		s.check(QStringLiteral("the disk is full, then given back the room"),
			open && filler.resize(filler.size() - qint64(roomKb) * 1024));
		s.saw(QStringLiteral("free before the start"), QString::number(freeBytes(takesFolder())));
	});
}

// Every target records, after a start the confirmation asked for.
void startTheTargets(Scenario &s, int targets, const std::shared_ptr<QElapsedTimer> &clock)
{
	startWith(s, QStringLiteral("Start ISO only"));
	s.step(
		QStringLiteral("every target records or needs attention"),
		[targets, clock]() {
			// A target that could not start (no room left for its working
			// folder) needs attention instead.
			const int recording =
				counterText(QStringLiteral("Recording")).section(QLatin1Char(' '), 0, 0).toInt();
			const int attention =
				counterText(QStringLiteral("Attention")).section(QLatin1Char(' '), 0, 0).toInt();
			if (recording == 0 || recording + attention != targets)
				return false;
			clock->start();
			return true;
		},
		20000);
}
} // namespace

void soakTake(Scenario &s)
{
	const QString type = plan("TANDREL_SOAK_TYPE");
	const QStringList targets = plan("TANDREL_SOAK_TARGETS").split(QLatin1Char(','), Qt::SkipEmptyParts);
	const QString fault = plan("TANDREL_SOAK_FAULT");
	const int ms = planNumber("TANDREL_SOAK_MS", 3000);
	const int afterMs = planNumber("TANDREL_SOAK_AFTER_MS", 0);
	s.saw(QStringLiteral("plan"),
	      QStringLiteral("%1; %2; %3; %4 ms").arg(type, targets.join(QLatin1Char(',')), fault).arg(ms));
	openTheDock(s);
	setFolderAndPattern(s, type);
	if (fault == QStringLiteral("disk-fills"))
		fillTheDisk(s, planNumber("TANDREL_SOAK_ROOM_KB", 64));
	addWithThePicker(s, targets);
	auto recording = std::make_shared<QElapsedTimer>();

	if (fault == QStringLiteral("killed-starting")) {
		startWith(s, QStringLiteral("Start ISO only"));
		waitSeconds(s, QStringLiteral("let the start go on a moment"), afterMs);
		s.act(QStringLiteral("kill OBS while it starts"), [&s]() {
			s.saw(QStringLiteral("recording at the kill"), counterText(QStringLiteral("Recording")));
			killHere(s, QStringLiteral("while starting"));
		});
		return;
	}
	startTheTargets(s, int(targets.size()), recording);

	if (fault == QStringLiteral("writer-stops")) {
		// So that every take holds video on disk when its writer stops, as
		// far as a still picture's small takes get there in 20 seconds.
		auto waited = std::make_shared<QElapsedTimer>();
		s.step(
			QStringLiteral("every working folder holds 8 KiB or more, or 20 s passed"),
			[targets, waited]() {
				if (!waited->isValid())
					waited->start();
				const QStringList folders = workingFolders();
				return waited->elapsed() > 20000 ||
				       (folders.size() == targets.size() &&
					std::all_of(folders.cbegin(), folders.cend(), [](const QString &folder) {
						return bytesIn(QDir(takesFolder()).filePath(folder)) >= 8 * 1024;
					}));
			},
			30000);
		waitSeconds(s, QStringLiteral("record the planned time"), ms);
		s.act(QStringLiteral("stop every take's writer process for good"), [&s, targets, recording]() {
			sawRecorded(s, *recording);
			sawWorkingBytes(s);
			const QList<QPair<QString, pid_t>> writers = writersIn(takesFolder());
			s.checkEqual(QStringLiteral("a writer process per take"), QString::number(writers.size()),
				     QString::number(targets.size()));
			for (const auto &[file, pid] : writers)
				s.check(QStringLiteral("the writer of %1 kept stopped").arg(QFileInfo(file).fileName()),
					holdStopped(pid));
		});
		waitSeconds(s, QStringLiteral("let their pipes fill"), 3000);
		return;
	}
	if (fault == QStringLiteral("disk-fills")) {
		// Until the disk is full (a second more, for the writers to meet it)
		// or a writer has met it; a writer that fails first may leave room
		// nobody fills.
		auto full = std::make_shared<QElapsedTimer>();
		auto waited = std::make_shared<QElapsedTimer>();
		s.step(
			QStringLiteral("the disk fills"),
			[full, waited]() {
				if (!waited->isValid())
					waited->start();
				if (!full->isValid() && freeBytes(takesFolder()) < 16 * 1024)
					full->start();
				return (full->isValid() && full->elapsed() > 1000) ||
				       cardStates().contains(QStringLiteral("Needs attention")) ||
				       waited->elapsed() > 20000;
			},
			30000);
		waitSeconds(s, QStringLiteral("record the planned time"), ms);
		s.act(QStringLiteral("stop on the full disk"), [&s, recording]() {
			sawRecorded(s, *recording);
			s.saw(QStringLiteral("free at the stop"), QString::number(freeBytes(takesFolder())));
			clickButton(startButton());
		});
		s.step(
			QStringLiteral("the run ends"),
			[]() {
				return startButton()->text() == QStringLiteral("Start ISO recordings") &&
				       !statusReads(QStringLiteral("Finishing your files…"));
			},
			30000);
		s.act(QStringLiteral("read the cards"), [&s]() {
			static const QString prefix = QStringLiteral("Recording card: ");
			for (const QFrame *card : dock()->findChildren<QFrame *>()) {
				const auto *reason = card->findChild<QLabel *>(QStringLiteral("tandrelCardAttention"));
				if (card->accessibleName().startsWith(prefix) && reason && reason->isVisible())
					s.saw(QStringLiteral("card ") + card->accessibleName().mid(prefix.size()),
					      QString(reason->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')));
			}
			s.saw(QStringLiteral("cards"), cardStates().join(QStringLiteral(", ")));
		});
		return;
	}

	waitSeconds(s, QStringLiteral("record the planned time"), ms);
	if (fault == QStringLiteral("killed-recording")) {
		s.act(QStringLiteral("kill OBS while it records"), [&s, recording]() {
			sawRecorded(s, *recording);
			killHere(s, QStringLiteral("while recording"));
		});
		return;
	}
	if (fault == QStringLiteral("killed-with-writers")) {
		s.act(QStringLiteral("kill OBS and its writer processes together"), [&s, targets, recording]() {
			sawRecorded(s, *recording);
			const QList<QPair<QString, pid_t>> writers = writersIn(takesFolder());
			s.checkEqual(QStringLiteral("a writer process per take"), QString::number(writers.size()),
				     QString::number(targets.size()));
			for (const auto &[file, pid] : writers)
				kill(pid, SIGKILL);
			killHere(s, QStringLiteral("with its writer processes"));
		});
		return;
	}
	if (fault == QStringLiteral("killed-stopping")) {
		s.act(QStringLiteral("click Stop"), [&s, recording]() {
			sawRecorded(s, *recording);
			clickButton(startButton());
		});
		waitSeconds(s, QStringLiteral("let the stop go on a moment"), afterMs);
		s.act(QStringLiteral("kill OBS while it stops"),
		      [&s]() { killHere(s, QStringLiteral("while stopping")); });
		return;
	}
	if (fault == QStringLiteral("killed-finishing")) {
		// Watched every millisecond: a card may read "Finishing" only briefly.
		s.act(QStringLiteral("click Stop and kill OBS once a card reads Finishing"), [&s, recording]() {
			sawRecorded(s, *recording);
			clickButton(startButton());
			auto *watch = new QTimer(hostMainWindow());
			auto waited = std::make_shared<QElapsedTimer>();
			waited->start();
			QObject::connect(watch, &QTimer::timeout, [&s, waited]() {
				if (cardStates().contains(QStringLiteral("Finishing")))
					killHere(s, QStringLiteral("while finishing"));
				else if (waited->elapsed() > 20000)
					killHere(s, QStringLiteral("after finishing (no card read Finishing)"));
			});
			watch->start(1);
		});
		s.step(QStringLiteral("the kill comes"), []() { return false; }, 30000);
		return;
	}
	if (fault == QStringLiteral("killed-moving")) {
		const int nth = planNumber("TANDREL_SOAK_NTH", 1);
		s.act(QStringLiteral("click Stop, to be killed at a file put into place"), [&s, recording, nth]() {
			sawRecorded(s, *recording);
			s.saw(QStringLiteral("killed"),
			      QStringLiteral("while moving (at the name put into place %1)").arg(nth));
			killOnNthMove(takesFolder(), nth);
			// The kill comes from the watching thread; nothing is written after this.
			s.note(QStringLiteral("DONE"));
			clickButton(startButton());
		});
		auto waited = std::make_shared<QElapsedTimer>();
		s.step(
			QStringLiteral("the kill comes"),
			[waited]() {
				if (!waited->isValid())
					waited->start();
				// Fewer names than planned were put into place: all were moved.
				if (waited->elapsed() > 20000)
					kill(getpid(), SIGKILL);
				return false;
			},
			30000);
		return;
	}
	s.check(QStringLiteral("a known fault"), false, fault);
}

// The start after the fault: what the dock's status line says about the
// recovery, against what the log says.
void soakAfter(Scenario &s)
{
	openTheDock(s);
	// A crash's count, and one per take its OBS left unfinished at its exit
	// or a profile switch ("2 recordings of take 3 recovered, left …"); any
	// part may stand alone.
	static const QRegularExpression recovered(QStringLiteral("(\\d+) recordings? (?:of take \\d+ )?recovered"));
	static const QRegularExpression notRecovered(
		QStringLiteral("(?:^| )(\\d+) could not be recovered; see the log\\."));
	static const QRegularExpression notRead(QStringLiteral("(?:^| )(\\d+) could not be read \\("));
	auto status = std::make_shared<QString>();
	auto waited = std::make_shared<QElapsedTimer>();
	// The recovery runs at the collection's load; with nothing to report it
	// says nothing.
	s.step(
		QStringLiteral("the recovery has reported or had time to"),
		[status, waited]() {
			if (!waited->isValid())
				waited->start();
			for (const QLabel *label : dock()->findChildren<QLabel *>())
				if (label->isVisible() && (recovered.match(label->text()).hasMatch() ||
							   notRecovered.match(label->text()).hasMatch() ||
							   notRead.match(label->text()).hasMatch()))
					*status = label->text();
			return !status->isEmpty() || waited->elapsed() > 6000;
		},
		10000);
	s.act(QStringLiteral("the status line against the log"), [&s, status]() {
		s.saw(QStringLiteral("status"), *status);
		s.saw(QStringLiteral("output folder"), filesIn(takesFolder()).join(QStringLiteral(", ")));
		const QDir logs(qEnvironmentVariable("HOME") + QStringLiteral("/.config/obs-studio/logs"));
		const QStringList names = logs.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
		QFile log(names.isEmpty() ? QString() : logs.filePath(names.last()));
		s.check(QStringLiteral("this start's log is read"), log.open(QIODevice::ReadOnly), log.fileName());
		const QString text = QString::fromUtf8(log.readAll());
		const auto count = [&text](const QString &line) {
			return QString::number(text.count(line));
		};
		// Summed over the line's parts that match.
		const auto shown = [&status](const QRegularExpression &pattern) {
			int total = 0;
			for (auto match = pattern.globalMatch(*status); match.hasNext();)
				total += match.next().captured(1).toInt();
			return QString::number(total);
		};
		s.checkEqual(QStringLiteral("the recovered takes the status line counts are in the log"),
			     shown(recovered), count(QStringLiteral("[Tandrel] Recovered ")));
		s.checkEqual(QStringLiteral("the takes it could not recover are in the log"), shown(notRecovered),
			     count(QStringLiteral(": Could not be recovered. Check the working file at ")));
		s.checkEqual(QStringLiteral("the takes it could not read are in the log"), shown(notRead),
			     count(QStringLiteral(": Could not be read (")));
	});
}
