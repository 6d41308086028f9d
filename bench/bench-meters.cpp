// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench-meters.hpp"

#include <obs.h>

#include <QDir>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace {

// Reads CPU time, memory, load and lagged frames from getrusage, /proc and libobs, and turns two
// readings into the change over a window. measureWindow() takes a sample, sleeps, takes another
// and subtracts them, then adds the skipped frames its caller counts. Callers that have work to do
// during the window use takeSample() and windowBetween() themselves. The counters only grow from
// process start, so a single sample says little without its partner.
double seconds(const timeval &value)
{
	return double(value.tv_sec) + double(value.tv_usec) / 1e6;
}

double processCpuSeconds()
{
	// RUSAGE_SELF covers all threads of the process, so encoder and render threads are included.
	rusage usage = {};
	getrusage(RUSAGE_SELF, &usage);
	return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct ProcessTimes {
	long parent = 0;
	double cpu = 0;
};

// /proc/<pid>/stat: the command name sits in parentheses and may hold
// spaces, so the fields are counted from its closing parenthesis.
bool readProcessTimes(const QString &pid, ProcessTimes *times)
{
	QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
	if (!file.open(QIODevice::ReadOnly))
		return false;
	const QByteArray text = file.readAll();
	// The last parenthesis is taken because the command name may itself contain one.
	const qsizetype close = text.lastIndexOf(')');
	if (close < 0)
		return false;
	// Skipping the parenthesis and the space after it makes fields[0] the state and fields[1] the
	// parent's process id.
	const QList<QByteArray> fields = text.mid(close + 2).split(' ');
	// After the name: state, ppid, ..., utime (12th), stime (13th).
	if (fields.size() < 13)
		return false;
	// The times are in clock ticks: at 100 ticks per second, 200 user and 50 system ticks give 2.5
	// s.
	static const double ticks = double(sysconf(_SC_CLK_TCK));
	times->parent = fields[1].toLong();
	times->cpu = double(fields[11].toLongLong() + fields[12].toLongLong()) / ticks;
	return true;
}

// OBS starts its muxer helpers through a shell on some systems, so every
// descendant counts, not only direct children. A helper that ended and was
// waited for has moved its time into RUSAGE_CHILDREN, so that counts too.
double descendantCpuSeconds()
{
	rusage ended = {};
	getrusage(RUSAGE_CHILDREN, &ended);
	double total = seconds(ended.ru_utime) + seconds(ended.ru_stime);

	std::map<long, ProcessTimes> processes;
	const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
	for (const QString &entry : entries) {
		bool numeric = false;
		const long pid = entry.toLong(&numeric);
		// A process may end between the listing and this read; it is then left out.
		ProcessTimes times;
		if (numeric && readProcessTimes(entry, &times))
			processes[pid] = times;
	}
	const long self = long(getpid());
	for (const auto &[pid, times] : processes) {
		long ancestor = times.parent;
		// Climbs from parent to parent until it meets this process, process 1 or a gap. With this
		// process as 100, a shell 200 below it and a helper 300 below the shell, the helper climbs
		// 200, 100 and is counted. The table is not read at one instant, so 16 steps bound the
		// climb.
		for (int depth = 0; depth < 16 && ancestor > 1 && ancestor != self; depth++) {
			const auto found = processes.find(ancestor);
			ancestor = found == processes.end() ? 0 : found->second.parent;
		}
		if (ancestor == self && pid != self)
			total += times.cpu;
	}
	return total;
}

} // namespace

double steadySeconds()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepSeconds(double value)
{
	std::this_thread::sleep_for(std::chrono::duration<double>(value));
}

// Walking /proc costs CPU of its own; it happens outside the window at both ends.
MeterSample takeSample(SampleEnd end)
{
	MeterSample sample;
	if (end == SampleEnd::Start)
		sample.childCpu = descendantCpuSeconds();
	sample.lagged = obs_get_lagged_frames();
	// CPU and wall time are read back to back at both ends, so they span the same stretch.
	sample.cpu = processCpuSeconds();
	sample.wall = steadySeconds();
	if (end == SampleEnd::Finish)
		sample.childCpu = descendantCpuSeconds();
	return sample;
}

MeterWindow windowBetween(const MeterSample &start, const MeterSample &end)
{
	MeterWindow window;
	window.valid = true;
	window.wall = end.wall - start.wall;
	window.cpu = end.cpu - start.cpu;
	window.childCpu = end.childCpu - start.childCpu;
	window.lagged = end.lagged - start.lagged;
	return window;
}

MeterWindow measureWindow(double length, const std::function<uint64_t()> &skippedFrames)
{
	// Read outside both samples, so the callback's own cost is not in the window's CPU time.
	const uint64_t skippedBefore = skippedFrames();
	const MeterSample start = takeSample(SampleEnd::Start);
	sleepSeconds(length);
	const MeterSample end = takeSample(SampleEnd::Finish);
	MeterWindow window = windowBetween(start, end);
	window.skipped = skippedFrames() - skippedBefore;
	return window;
}

double residentMegabytes()
{
	QFile file(QStringLiteral("/proc/self/statm"));
	if (!file.open(QIODevice::ReadOnly))
		return 0;
	const QList<QByteArray> fields = file.readAll().split(' ');
	if (fields.size() < 2)
		return 0;
	// The second field counts resident pages: 25600 pages of 4096 bytes are 100 MB. A result of 0
	// means the file could not be read.
	return double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

QString loadAverages()
{
	QFile file(QStringLiteral("/proc/loadavg"));
	if (!file.open(QIODevice::ReadOnly))
		return QStringLiteral("unknown");
	const QList<QByteArray> fields = file.readAll().split(' ');
	return fields.size() < 3 ? QStringLiteral("unknown")
				 : QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2]);
}

double median(std::vector<double> values)
{
	// NaN compares false with everything and would break the ordering std::sort needs, so such
	// values go first. If none are left the result is NaN; otherwise 4, 1, 3, 2 gives 2.5.
	values.erase(std::remove_if(values.begin(), values.end(), [](double value) { return std::isnan(value); }),
		     values.end());
	if (values.empty())
		return std::nan("");
	std::sort(values.begin(), values.end());
	const size_t middle = values.size() / 2;
	return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
