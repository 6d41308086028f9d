// SPDX-License-Identifier: GPL-2.0-or-later
#include "stuck-outputs.hpp"

#include "audio-feeds.hpp"
#include "clip-handles.hpp"

#include <obs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// A writer process of an output being released, held by a pidfd.
struct OutputWriter {
	pid_t pid = 0;
	int process = -1;
};

// One output being released on a thread of its own.
struct OutputRelease {
	QString workingFolder;
	QString workingFile;
	bool done = false;
	std::atomic<bool> abandoned{false};
	bool writersFound = false;
	std::vector<OutputWriter> writers;

	~OutputRelease()
	{
		for (const OutputWriter &writer : writers)
			close(writer.process);
	}
};

namespace {

struct Releases {
	std::mutex lock;
	std::condition_variable ended;
	std::vector<std::shared_ptr<OutputRelease>> running;
};

Releases &releases()
{
	static Releases all;
	return all;
}

void markReleased(OutputRelease &release)
{
	std::lock_guard<std::mutex> hold(releases().lock);
	release.done = true;
	releases().ended.notify_all();
}

QByteArray readProcFile(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// OBS's writer processes that write into `folder`: children of this process
// running obs-ffmpeg-mux, whose first argument is the file they write.
std::vector<pid_t> writerProcesses(const QString &folder)
{
	std::vector<pid_t> found;
	const pid_t self = getpid();
	const QString inFolder = folder + QLatin1Char('/');
	for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
		bool isPid = false;
		const pid_t pid = pid_t(entry.toInt(&isPid));
		if (!isPid)
			continue;
		// "pid (comm) state ppid …": the name may hold spaces and brackets.
		const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(entry));
		const qsizetype nameEnd = stat.lastIndexOf(')');
		if (nameEnd < 0)
			continue;
		const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
		if (fields.size() < 2 || fields[1].toLongLong() != self)
			continue;
		const QList<QByteArray> args = readProcFile(QStringLiteral("/proc/%1/cmdline").arg(entry)).split('\0');
		if (args.size() < 2 ||
		    !QFileInfo(QString::fromLocal8Bit(args[0])).fileName().startsWith(QStringLiteral("obs-ffmpeg-mux")))
			continue;
		if (QString::fromLocal8Bit(args[1]).startsWith(inFolder))
			found.push_back(pid);
	}
	return found;
}

// Signals the writer processes found for the releases left; each is found
// once, by a pidfd, so that a pid reused meanwhile is never signalled.
void signalWriters(const std::vector<std::shared_ptr<OutputRelease>> &left, int signal, const char *what)
{
	for (const auto &release : left) {
		if (!release->writersFound) {
			release->writersFound = true;
			for (const pid_t pid : writerProcesses(release->workingFolder)) {
				const int process = int(syscall(SYS_pidfd_open, pid, 0));
				if (process >= 0)
					release->writers.push_back({pid, process});
			}
		}
		for (const OutputWriter &writer : release->writers) {
			if (syscall(SYS_pidfd_send_signal, writer.process, signal, nullptr, 0) == 0)
				blog(LOG_WARNING, "[Tandrel] %s the writer process %d of %s, which stopped answering",
				     what, int(writer.pid),
				     QDir::toNativeSeparators(release->workingFile).toUtf8().constData());
		}
	}
}

// Waits until every release ended or `until`; the ones left.
std::vector<std::shared_ptr<OutputRelease>> waitForReleases(std::unique_lock<std::mutex> &hold,
							    std::chrono::steady_clock::time_point until)
{
	Releases &all = releases();
	const auto isDone = [](const std::shared_ptr<OutputRelease> &release) {
		return release->done;
	};
	all.ended.wait_until(hold, until, [&all, &isDone]() {
		return std::all_of(all.running.cbegin(), all.running.cend(), isDone);
	});
	all.running.erase(std::remove_if(all.running.begin(), all.running.end(), isDone), all.running.end());
	return all.running;
}

} // namespace

void releaseStuckOutput(StuckOutput stuck)
{
	auto release = std::make_shared<OutputRelease>();
	release->workingFolder = stuck.workingFolder;
	release->workingFile = stuck.workingFile;
	blog(LOG_WARNING, "[Tandrel] The writer of %s has not finished; its output is let go of on a thread of its own",
	     QDir::toNativeSeparators(stuck.workingFile).toUtf8().constData());
	{
		std::lock_guard<std::mutex> hold(releases().lock);
		releases().running.push_back(release);
	}
	// Detached: the thread owns all it touches, and nothing waits for it
	// but endStuckOutputs, with a bound.
	std::thread([stuck = std::move(stuck), release]() mutable {
		// The tap goes before the audio output it listens to is closed.
		disconnectMeterRelay(stuck.meterAudio, std::move(stuck.meterRelay));
		// The output first: its release is what waits for the writer.
		if (stuck.handles->output && obs_output_active(stuck.handles->output))
			obs_output_force_stop(stuck.handles->output);
		stuck.handles->output = nullptr;
		// Given up on while it waited: OBS may be freeing what the rest
		// refers to, which is then left as it is.
		if (release->abandoned.load()) {
			static_cast<void>(stuck.handles.release());
			stuck.nameLock.reset();
			return;
		}
		stuck.handles.reset();
		stuck.nameLock.reset();
		blog(LOG_INFO, "[Tandrel] The output of %s is released",
		     QDir::toNativeSeparators(release->workingFile).toUtf8().constData());
		markReleased(*release);
	}).detach();
}

FinishedHandles::FinishedHandles(std::unique_ptr<ClipHandles> held, const QString &workingFolder,
				 const QString &workingFile)
    : handles(std::move(held)), entry(std::make_shared<OutputRelease>())
{
	entry->workingFolder = workingFolder;
	entry->workingFile = workingFile;
	std::lock_guard<std::mutex> hold(releases().lock);
	releases().running.push_back(entry);
}

FinishedHandles::~FinishedHandles()
{
	release();
}

// The output first: its release is what waits for its writer (OBS's
// obs-ffmpeg-mux writes the file's end after the output reported its stop).
void FinishedHandles::release()
{
	if (!handles)
		return;
	handles->output = nullptr;
	// Given up on at exit while it waited: OBS may be freeing what the rest
	// refers to, which is then left as it is.
	if (entry->abandoned.load())
		static_cast<void>(handles.release());
	else
		handles.reset();
	markReleased(*entry);
}

bool endStuckOutputs(int timeoutMs)
{
	using Clock = std::chrono::steady_clock;
	const Clock::time_point start = Clock::now();
	const auto half = std::chrono::milliseconds(timeoutMs / 2);
	std::unique_lock<std::mutex> hold(releases().lock);
	std::vector<std::shared_ptr<OutputRelease>> left = waitForReleases(hold, start);
	if (left.empty())
		return true;
	// A writer that was stopped (SIGSTOP) finishes its file once woken.
	signalWriters(left, SIGCONT, "Woke");
	left = waitForReleases(hold, std::max(start + half, Clock::now() + half / 2));
	if (left.empty())
		return true;
	// Its file then lacks its end, which the take recovery copes with.
	signalWriters(left, SIGKILL, "Ended");
	left = waitForReleases(hold, std::max(start + 2 * half, Clock::now() + half));
	for (const auto &release : left) {
		release->abandoned.store(true);
		blog(LOG_WARNING, "[Tandrel] The writer of %s still does not answer; OBS may not close until it does",
		     QDir::toNativeSeparators(release->workingFile).toUtf8().constData());
	}
	return left.empty();
}

int stuckOutputCount()
{
	std::lock_guard<std::mutex> hold(releases().lock);
	return int(std::count_if(releases().running.cbegin(), releases().running.cend(),
				 [](const std::shared_ptr<OutputRelease> &release) { return !release->done; }));
}
