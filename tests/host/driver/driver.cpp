// SPDX-License-Identifier: GPL-2.0-or-later
// A test-only OBS module: once the host has loaded, it runs the scenario
// named in $TANDREL_SCENARIO against the Tandrel dock, writes what it saw to
// $TANDREL_FINDINGS, saves a screenshot to $TANDREL_SCREENSHOT and closes OBS
// (unless $TANDREL_KEEP_OPEN is set).
//
// Installed a second time as "a-dock-squatter", which OBS loads before
// Tandrel, the same binary takes the dock id "tandrel" first, so that the
// host refuses Tandrel's dock.
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <csignal>
#include <execinfo.h>
#include <unistd.h>

OBS_DECLARE_MODULE()

namespace {

Scenario *running = nullptr;

void finishAndClose(Scenario &scenario)
{
	const QString shot = qEnvironmentVariable("TANDREL_SCREENSHOT");
	if (!shot.isEmpty()) {
		const bool saved = saveMainWindowScreenshot(shot);
		scenario.check(QStringLiteral("screenshot saved"), saved, shot);
		if (saved)
			scenario.note(QStringLiteral("SCREENSHOT %1").arg(shot));
	}
	if (qEnvironmentVariableIsSet("TANDREL_KEEP_OPEN"))
		return;
	// As a crash or the task manager would end it, once the findings
	// (written right after this) are on disk.
	if (qEnvironmentVariableIsSet("TANDREL_END_WITH_SIGKILL")) {
		QTimer::singleShot(300, []() { kill(getpid(), SIGKILL); });
		return;
	}
	QMainWindow *main = hostMainWindow();
	QTimer::singleShot(300, main, [main]() {
		// The runner measures how long OBS takes to close from here.
		QFile asked(qEnvironmentVariable("TANDREL_OUT") + QStringLiteral("/close-asked-") +
			    qEnvironmentVariable("TANDREL_SCENARIO"));
		if (asked.open(QIODevice::WriteOnly))
			asked.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
		asked.close();
		main->close();
	});
}

void startScenario()
{
	const QString name = qEnvironmentVariable("TANDREL_SCENARIO");
	running = new Scenario(qEnvironmentVariable("TANDREL_FINDINGS"));
	running->saw(QStringLiteral("scenario"), name);
	// In a sandbox every start of OBS gets the same small process id.
	running->saw(QStringLiteral("process id"), QString::number(getpid()));
	if (!buildScenario(name, *running))
		running->check(QStringLiteral("known scenario"), false, name);
	running->start([]() { finishAndClose(*running); });
}

void onEvent(enum obs_frontend_event event, void *)
{
	if (event == OBS_FRONTEND_EVENT_FINISHED_LOADING)
		QTimer::singleShot(0, hostMainWindow(), startScenario);
	if (event == OBS_FRONTEND_EVENT_EXIT) {
		obs_frontend_remove_event_callback(onEvent, nullptr);
		delete running;
		running = nullptr;
	}
}

// A crash in a story should say where it happened: the stack goes to
// standard error, which the runner keeps and shows beside OBS's log.
void printStackAndDie(int signal)
{
	static const char header[] = "TANDREL-DRIVER: crashed, stack:\n";
	(void)!write(STDERR_FILENO, header, sizeof(header) - 1);
	void *frames[64];
	const int count = backtrace(frames, 64);
	backtrace_symbols_fd(frames, count, STDERR_FILENO);
	std::signal(signal, SIG_DFL);
	std::raise(signal);
}

void reportCrashes()
{
	// The first call loads the unwinder, which a signal handler must not do.
	void *frame = nullptr;
	backtrace(&frame, 1);
	for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
		std::signal(signal, printStackAndDie);
}

bool isDockSquatter()
{
	const char *file = obs_get_module_file_name(obs_current_module());
	return file && QString::fromUtf8(file).contains(QStringLiteral("a-dock-squatter"));
}

bool squatTandrelDock()
{
	auto *squatter = new QLabel(QStringLiteral("Not Tandrel"));
	squatter->setObjectName(QStringLiteral("tandrelDockSquatter"));
	if (obs_frontend_add_dock_by_id("tandrel", "Squatter", squatter))
		return true;
	delete squatter;
	return false;
}

} // namespace

bool obs_module_load(void)
{
	if (isDockSquatter())
		return squatTandrelDock();
	if (qEnvironmentVariable("TANDREL_SCENARIO").isEmpty())
		return true;
	reportCrashes();
	obs_frontend_add_event_callback(onEvent, nullptr);
	return true;
}
