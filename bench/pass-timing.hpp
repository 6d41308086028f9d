// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "controller-options.hpp"
#include "thread-syscalls.hpp"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Wall-clock and thread CPU time of one step, once per pass, in
// microseconds. Wall time is what the user-interface thread is held up;
// CPU time leaves out the waits for a core on a loaded machine.
struct StepTimes {
	std::vector<double> wall;
	std::vector<double> cpu;
};

// The calling thread's CPU time so far, in microseconds.
double threadCpuMicros();

// The figures of a distribution, in microseconds; NaN when empty.
struct Distribution {
	size_t count = 0;
	double median = 0;
	double p90 = 0;
	double max = 0;
};
Distribution distributionOf(const std::vector<double> &micros);

// One pass: `step` is the timed figure; when it returns true, `after` (when
// set) follows it at once and is timed on its own. The controller's figures
// time the pass and then the dashboard refresh it ends with, which is what
// RecordingController::pass does.
struct PassSteps {
	QString stepName;
	std::function<bool()> step;
	QString afterName;
	std::function<void()> after;
};

// One row group of the table.
struct Figure {
	QString title;
	PassSteps steps;
	StepTimes stepTimes;
	StepTimes afterTimes;
	// What the step should take at most, in milliseconds; NaN for none.
	double targetMs = 1.0;
	int tracedPasses = 0;
	SyscallReport syscalls;
	// Facts of the set-up worth a line under the table.
	QStringList notes;
	QString error;
};

// The tracer's tallies: the step, and what follows it.
constexpr int stepTally = 1;
constexpr int afterTally = 2;

// Runs `options.passes` timed passes, one every `options.intervalMs`, then
// `options.tracedPasses` more under the system-call tracer.
void measurePasses(const ControllerOptions &options, Figure *figure);
