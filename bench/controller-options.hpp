// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// How bench-controller measures; `--quick` shortens everything for a smoke
// run, the defaults are the full measurement.
struct ControllerOptions {
	bool quick = false;
	// Timed passes per figure, then passes under the system-call tracer.
	int passes = 1000;
	int tracedPasses = 200;
	// Passes start on this period, like the dock's timer but faster, so that
	// many passes fit in a few minutes.
	int intervalMs = 100;
	// Colour sources in the host; the first figure selects all of them.
	int sources = 200;
	// Clips recording in the second figure.
	int clips = 20;
	// After the clips all receive video, before the timed passes.
	double warmUpSeconds = 3;
};

// Parses the program's arguments (the first is its name) with Qt's
// QCommandLineParser. False with `error` set for an unknown option, a missing
// or bad value or a stray argument; `help` is set when the usage was asked for.
bool parseControllerOptions(const QStringList &arguments, ControllerOptions *options, bool *help, QString *error);
// The parser's help: every option, with its value and default.
QString controllerUsage();
