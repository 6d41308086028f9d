// SPDX-License-Identifier: GPL-2.0-or-later
// The controller's benchmark: how long the dock's periodic pass holds up the
// user-interface thread with many targets selected and with clips
// recording, without the dashboard refresh the pass ends with, and whether
// the pass touches the file system.
#include "bench-media.hpp"
#include "bench-meters.hpp"
#include "controller-figures.hpp"
#include "controller-test-access.hpp"
#include "controller-options.hpp"
#include "controller-report.hpp"
#include "take-finishing.hpp"
#include "engine/scene-renderer.hpp"
#include "headless-obs.hpp"
#include "ui/dock.hpp"

#include <util/base.h>
#include <util/bmem.h>

#include <QApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr int sourceWidth = 160;
constexpr int sourceHeight = 90;

// The headless host has no front end, and libobs's front-end API logs a
// warning for each call made without one: one per pass, from listing the
// host's scenes. OBS itself never writes that line, so it is dropped before
// it is formatted or written, which keeps its cost out of the figures. The
// handler's parameter stays the one it replaces, so that a thread logging
// while the handler changes meets a matching pair either way.
class FrontendWarningFilter {
public:
	FrontendWarningFilter()
	{
		base_get_log_handler(&forwardTo, &parameter);
		base_set_log_handler(filter, parameter);
	}
	~FrontendWarningFilter() { base_set_log_handler(forwardTo, parameter); }
	FrontendWarningFilter(const FrontendWarningFilter &) = delete;
	FrontendWarningFilter &operator=(const FrontendWarningFilter &) = delete;

	static uint64_t droppedLines() { return dropped.load(); }

private:
	static void filter(int level, const char *format, va_list args, void *param)
	{
		if (std::strcmp(format, "Tried to call %s with no callbacks!") == 0) {
			dropped++;
			return;
		}
		forwardTo(level, format, args, param);
	}

	static inline log_handler_t forwardTo = nullptr;
	static inline std::atomic<uint64_t> dropped{0};
	void *parameter = nullptr;
};

// Everything libobs holds for the benchmark (the dock's clips and the
// colour sources) is released inside this function, before libobs shuts down.
bool measureFigures(const ControllerOptions &options, const QString &folder, double startedAt, QString *error)
{
	ColourSources sources;
	if (!sources.create(options.sources, sourceWidth, sourceHeight, error))
		return false;
	QStringList raw;
	const FrontendWarningFilter quietFrontend;
	RecordingController controller;
	Dock dock(controller);
	controller.setLoaded(true);
	dock.setEnabled(true);
	// A shown dock is what refreshes the host's items on every pass.
	dock.show();
	QApplication::processEvents();

	const ControllerSetup setup{options, controller, dock, sources, folder, startedAt, &raw};
	const bool tracerChecked = checkTracer(setup);
	std::vector<Figure> figures;
	figures.push_back(measureSelectedIdle(setup));
	figures.push_back(measureRecording(setup));
	figures.push_back(measureUnchangedRefresh(setup, 50));
	figures.push_back(measureLiveViewTick(setup, 20));
	ControllerTestAccess::targets(controller).clear();
	raw.append(QStringLiteral("front-end warnings of the headless host dropped: %1")
			   .arg(FrontendWarningFilter::droppedLines()));

	fputs(formatControllerReport(options, figures, tracerChecked, raw).toUtf8().constData(), stdout);
	fflush(stdout);

	setup.progress(QStringLiteral("finishing takes of 200 clips, with and without the timeline"));
	// Cheap with played clips: the same rounds in a quick run.
	const TakeFinishingOptions finishing;
	const QString takes = measureTakeFinishing(finishing, folder + QStringLiteral("/takes"), error);
	if (takes.isEmpty())
		return false;
	fputs(takes.toUtf8().constData(), stdout);
	fflush(stdout);
	return true;
}

int runBench(const ControllerOptions &options)
{
	const double startedAt = steadySeconds();
	// Holds every recording; removed with its contents at the end.
	QTemporaryDir folder;
	if (!folder.isValid()) {
		fprintf(stderr, "bench-controller: no temporary folder: %s\n",
			folder.errorString().toUtf8().constData());
		return 1;
	}
	return runInHeadlessObs("bench-controller", [&](const HeadlessObs &, QString *error) {
		return measureFigures(options, folder.path(), startedAt, error);
	});
}

} // namespace

int main(int argc, char **argv)
{
	// The dock is a widget; it is shown on Qt's offscreen platform.
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	QApplication app(argc, argv);

	ControllerOptions options;
	bool help = false;
	QString error;
	if (!parseControllerOptions(QApplication::arguments(), &options, &help, &error)) {
		fprintf(stderr, "bench-controller: %s\n%s", error.toUtf8().constData(),
			controllerUsage().toUtf8().constData());
		return 2;
	}
	if (help) {
		fputs(controllerUsage().toUtf8().constData(), stdout);
		return 0;
	}
	return runBench(options);
}
