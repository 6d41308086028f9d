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
#include <util/platform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// OBS's plug-in manager writes what it knows of every module once all have
// loaded: Tandrel's entry carries the manifest's id and version.
void checkPluginManagerEntry(Scenario &s)
{
	char *path = os_get_config_path_ptr("obs-studio/plugin_manager/modules.json");
	QFile file(QString::fromUtf8(path));
	bfree(path);
	QJsonObject entry;
	if (file.open(QIODevice::ReadOnly)) {
		for (const QJsonValue &module : QJsonDocument::fromJson(file.readAll()).array()) {
			if (module[QStringLiteral("module_name")].toString() == QStringLiteral("tandrel"))
				entry = module.toObject();
		}
	}
	s.saw(QStringLiteral("plug-in manager entry"),
	      QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
	s.check(QStringLiteral("OBS's plug-in manager lists Tandrel by its manifest"),
		entry[QStringLiteral("display_name")].toString() == QStringLiteral("Tandrel") &&
			entry[QStringLiteral("id")].toString() == QStringLiteral("tandrel") &&
			entry[QStringLiteral("version")].toString() == QStringLiteral(TANDREL_VERSION),
		file.fileName());
}

// The take's timeline files: TANDREL_EXPECTED_TIMELINE lists their
// extensions (a build without OpenTimelineIO writes the EDL alone).
void checkTimeline(Scenario &s)
{
	const QStringList expected = qEnvironmentVariable("TANDREL_EXPECTED_TIMELINE", QStringLiteral("otio,edl"))
					     .split(QLatin1Char(','), Qt::SkipEmptyParts);
	s.step(
		QStringLiteral("the take's timeline is written"),
		[expected]() { return timelinesIn(takesFolder()).size() == expected.size(); }, 15000);
	s.act(QStringLiteral("look at the timeline"), [&s, expected]() {
		const QStringList timelines = timelinesIn(takesFolder());
		s.saw(QStringLiteral("timeline files"), timelines.join(QStringLiteral(", ")));
		QStringList extensions;
		for (const QString &name : timelines)
			extensions.append(QFileInfo(name).suffix());
		extensions.sort();
		QStringList wanted = expected;
		wanted.sort();
		s.checkEqual(QStringLiteral("the timeline files are those of this build"),
			     extensions.join(QLatin1Char(',')), wanted.join(QLatin1Char(',')));
		for (const QString &name : timelines) {
			QFile file(QDir(takesFolder()).filePath(name));
			const QString text =
				file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
			s.check(QStringLiteral("%1 names the recording").arg(name),
				text.contains(QStringLiteral("Stage_001_01.mkv")), text.left(400));
		}
	});
}

} // namespace

// One short clip of the program scene: enough to show the installed module
// records and puts the clip on both timeline files (the EDL holds the
// program cut), light enough for a busy machine.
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
		// OBS's plug-in manager lists the module by its manifest.
		s.checkEqual(QStringLiteral("the manifest's display name"),
			     QString::fromUtf8(obs_get_module_name(module)), QStringLiteral("Tandrel"));
		s.checkEqual(QStringLiteral("the manifest's id"), QString::fromUtf8(obs_get_module_id(module)),
			     QStringLiteral("tandrel"));
		s.checkEqual(QStringLiteral("the manifest's version"),
			     QString::fromUtf8(obs_get_module_version(module)), QStringLiteral(TANDREL_VERSION));
		checkPluginManagerEntry(s);
	});
	openTheDock(s);
	setFolderAndPattern(s);
	addWithThePicker(s, {QStringLiteral("Stage")});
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
			     QStringLiteral("Stage_001_01.mkv"));
		const QString streams = probe(QDir(takesFolder()).filePath(QStringLiteral("Stage_001_01.mkv")));
		s.saw(QStringLiteral("Stage_001_01.mkv"), streams);
		s.check(QStringLiteral("the clip is playable H.264 with AAC"),
			streams.startsWith(QStringLiteral("h264 ")) && streams.endsWith(QStringLiteral("aac")),
			streams);
	});
	checkTimeline(s);
}
