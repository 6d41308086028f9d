// SPDX-License-Identifier: GPL-2.0-or-later
// The recording engine's benchmark: the plug-in's clips, the same recording
// built from libobs alone, and OBS's own recording path, measured side by
// side in one run on one media source, because the machine it runs on is
// shared and noisy and only ratios taken together mean anything.
#include "bench-media.hpp"
#include "bench-options.hpp"
#include "bench-phases.hpp"
#include "bench-report.hpp"
#include "engine/scene-renderer.hpp"
#include "headless-obs.hpp"
#include "control/recording-controller.hpp"
#include "controller-test-access.hpp"

#include <util/bmem.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

BenchResults measureAll(const BenchSetup &setup)
{
	const BenchOptions &options = setup.options;
	BenchResults results;
	if (options.runCpu)
		results.cpu = measureCpu(setup);
	if (options.runCapacity)
		results.capacity = measureCapacity(setup);
	if (options.runStop)
		results.stop = measureStop(setup);
	if (options.runRss)
		results.rss = measureRss(setup);
	return results;
}

// Everything libobs holds for the benchmark (the controller's clips, the media
// and its scene) is released inside this function, before libobs shuts down.
bool runWithMedia(const HeadlessObs &obs, const BenchOptions &options, const QString &folder, const QString &mediaPath,
		  double startedAt, QString *error)
{
	BenchMedia media;
	if (!media.create(mediaPath, error))
		return false;
	QStringList raw;
	RecordingController controller;
	const BenchSetup setup{options, controller, media.source(), media.sceneSource(), folder, startedAt, &raw};
	const BenchResults results = measureAll(setup);
	setup.recordLoad(QStringLiteral("at the end"));
	ControllerTestAccess::targets(controller).clear();
	// Audio buffering that libobs added and the plug-in's own warnings explain
	// lagged frames and audio notes in the table.
	for (const QString &line : obs.logLines()) {
		if (line.contains(QStringLiteral("audio buffering")) || line.startsWith(QStringLiteral("[Tandrel]")))
			raw.append(QStringLiteral("obs log: ") + line.trimmed());
	}
	fputs(formatReport(options, results, raw).toUtf8().constData(), stdout);
	fflush(stdout);
	return true;
}

int runBench(const BenchOptions &options)
{
	const double startedAt = steadySeconds();
	// Holds the test media and every recording; removed with its contents at the end.
	QTemporaryDir folder;
	if (!folder.isValid()) {
		fprintf(stderr, "bench-recording: no temporary folder: %s\n",
			folder.errorString().toUtf8().constData());
		return 1;
	}
	const QString mediaPath = folder.filePath(QStringLiteral("bench-media.mp4"));
	QString error;
	if (!writeTestMedia(mediaPath, &error)) {
		fprintf(stderr, "bench-recording: %s\n", error.toUtf8().constData());
		return 1;
	}

	return runInHeadlessObs("bench-recording", [&](const HeadlessObs &obs, QString *runError) {
		return runWithMedia(obs, options, folder.path(), mediaPath, startedAt, runError);
	});
}

} // namespace

int main(int argc, char **argv)
{
	// Qt Gui paints the previews; no screen is needed for it.
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	QApplication app(argc, argv);

	BenchOptions options;
	bool help = false;
	QString error;
	if (!parseBenchOptions(QApplication::arguments(), &options, &help, &error)) {
		fprintf(stderr, "bench-recording: %s\n%s", error.toUtf8().constData(),
			benchUsage().toUtf8().constData());
		return 2;
	}
	if (help) {
		fputs(benchUsage().toUtf8().constData(), stdout);
		return 0;
	}
	return runBench(options);
}
