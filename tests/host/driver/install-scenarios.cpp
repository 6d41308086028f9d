// SPDX-License-Identifier: GPL-2.0-or-later
// The installed plug-in (scripts/test-package): OBS loaded Tandrel from
// where the package or the archive put it, not from a copy of the build, and
// it records as the built one does.
#include "dock-steps.hpp"
#include "run-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <obs.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace {

// OBS joins its search paths as they come (relative parts, doubled slashes):
// compare absolute, clean paths, so that a folder not there yet compares too.
QString cleanPath(const QString &path)
{
	return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void checkPath(Scenario &s, const QString &what, const char *reported, const char *expectedVariable)
{
	const QString expected = cleanPath(qEnvironmentVariable(expectedVariable));
	const QString actual = cleanPath(reported ? QString::fromUtf8(reported) : QString());
	s.saw(what, actual);
	if (expected.isEmpty()) {
		s.check(QStringLiteral("the runner names the expected %1 in %2").arg(what, expectedVariable), false);
		return;
	}
	s.checkEqual(QStringLiteral("the %1 is the installed one").arg(what), actual, expected);
}

} // namespace

// One short clip of one small source: enough to show the installed module
// records, light enough for a busy machine.
void installedRun(Scenario &s)
{
	s.act(QStringLiteral("ask OBS where Tandrel was loaded from"), [&s]() {
		obs_module_t *module = obs_get_module("tandrel");
		s.check(QStringLiteral("OBS loaded a module named tandrel"), module != nullptr);
		if (!module)
			return;
		checkPath(s, QStringLiteral("module file"), obs_get_module_binary_path(module),
			  "TANDREL_EXPECTED_MODULE");
		checkPath(s, QStringLiteral("data folder"), obs_get_module_data_path(module), "TANDREL_EXPECTED_DATA");
	});
	openTheDock(s);
	setFolderAndPattern(s);
	addWithThePicker(s, {QStringLiteral("Backdrop")});
	startWith(s, QStringLiteral("Start ISO only"));
	s.step(
		QStringLiteral("the clip records"),
		[]() { return counterText(QStringLiteral("Recording")) == QStringLiteral("1 Recording"); }, 15000);
	waitSeconds(s, QStringLiteral("record a while"), 2500);
	s.act(QStringLiteral("click Stop ISO recordings"), []() { clickButton(startButton()); });
	s.step(
		QStringLiteral("the status line reads \"1 file saved.\""),
		[]() { return statusReads(QStringLiteral("1 file saved.")); }, 20000);
	s.act(QStringLiteral("look in the output folder"), [&s]() {
		const QStringList files = recordingsIn(takesFolder());
		s.saw(QStringLiteral("output folder"), files.join(QStringLiteral(", ")));
		s.checkEqual(QStringLiteral("one file, named by the pattern"), files.join(QStringLiteral(", ")),
			     QStringLiteral("Backdrop_001_01.mkv"));
		const QString streams = probe(QDir(takesFolder()).filePath(QStringLiteral("Backdrop_001_01.mkv")));
		s.saw(QStringLiteral("Backdrop_001_01.mkv"), streams);
		s.check(QStringLiteral("the clip is playable H.264 with AAC"),
			streams.startsWith(QStringLiteral("h264 ")) && streams.endsWith(QStringLiteral("aac")),
			streams);
	});
}
