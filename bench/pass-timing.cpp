// SPDX-License-Identifier: GPL-2.0-or-later
#include "pass-timing.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

// Measures a step repeatedly on the calling thread and condenses the samples into median, 90th
// percentile and maximum. measurePasses() first runs the timed passes, which append to the
// figure's sample lists, and then a separate series under the system-call tracer, so that the
// tracer's stops do not inflate the times. Both series share one pacing loop. The CPU clock is per
// thread, so work that a step hands to another thread shows up in neither CPU list.
double threadCpuMicros()
{
	timespec now = {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration duration)
{
	return std::chrono::duration<double, std::micro>(duration).count();
}

// Times `call`; true when it asks for the step after it.
template <typename Call> bool timeCall(const Call &call, StepTimes &times)
{
	// The wall clock is read outside the CPU clock, so wall time includes the small cost of both
	// CPU readings.
	const Clock::time_point wallStart = Clock::now();
	const double cpuStart = threadCpuMicros();
	const bool next = call();
	const double cpuEnd = threadCpuMicros();
	const Clock::time_point wallEnd = Clock::now();
	times.wall.push_back(micros(wallEnd - wallStart));
	times.cpu.push_back(cpuEnd - cpuStart);
	return next;
}

void timedPass(Figure *figure)
{
	const PassSteps &steps = figure->steps;
	// Without a follow-up no sample is added for it, so its count can be lower: 200 passes of
	// which 50 ask for it give 200 and 50 samples.
	if (!timeCall(steps.step, figure->stepTimes) || !steps.after)
		return;
	timeCall(
		[&steps]() {
			steps.after();
			return true;
		},
		figure->afterTimes);
}

void tracedPass(const PassSteps &steps, ThreadSyscalls &syscalls)
{
	// Calls are tallied separately for the step and its follow-up; the closing 0 keeps the sleep
	// between passes out of both.
	syscalls.countInto(stepTally);
	const bool next = steps.step();
	syscalls.countInto(afterTally);
	if (next && steps.after)
		steps.after();
	syscalls.countInto(0);
}

// Passes start on a fixed period, as on the dock's timer; one that overruns
// delays the next, it does not drop it.
void runPeriodically(int passes, int intervalMs, const std::function<void()> &pass)
{
	const auto period = std::chrono::milliseconds(intervalMs);
	Clock::time_point next = Clock::now();
	for (int i = 0; i < passes; i++) {
		std::this_thread::sleep_until(next);
		// With a 500 ms period, a pass from 0 to 700 makes the next start at 700 and the one after
		// at 1000, back on the grid. If it lasts until 1200, the grid moves to 1200 instead of
		// firing a burst to catch up.
		next = std::max(next + period, Clock::now());
		pass();
	}
}

} // namespace

Distribution distributionOf(const std::vector<double> &micros)
{
	Distribution result;
	result.count = micros.size();
	if (micros.empty()) {
		result.median = result.p90 = result.max = std::nan("");
		return result;
	}
	std::vector<double> sorted = micros;
	std::sort(sorted.begin(), sorted.end());
	const size_t middle = sorted.size() / 2;
	result.median = sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
	// Nearest rank: the smallest value that at least 90 % of the passes do not exceed.
	const auto rank = size_t(std::ceil(0.9 * double(sorted.size())));
	// With 25 samples the rank is ceil(22.5) = 23, which is index 22; with 4 it is 4, the maximum.
	result.p90 = sorted[std::max<size_t>(rank, 1) - 1];
	result.max = sorted.back();
	return result;
}

void measurePasses(const ControllerOptions &options, Figure *figure)
{
	runPeriodically(options.passes, options.intervalMs, [figure]() { timedPass(figure); });

	ThreadSyscalls syscalls;
	QString error;
	// Without the tracer the timings already taken remain valid, and tracedPasses stays at 0.
	if (!syscalls.begin(&error)) {
		figure->syscalls.error = error;
		return;
	}
	const PassSteps &steps = figure->steps;
	runPeriodically(options.tracedPasses, options.intervalMs, [&]() { tracedPass(steps, syscalls); });
	figure->syscalls = syscalls.end();
	figure->tracedPasses = options.tracedPasses;
}
