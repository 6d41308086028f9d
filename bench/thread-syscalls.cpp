// SPDX-License-Identifier: GPL-2.0-or-later
#include "thread-syscalls.hpp"

#include "syscall-markers.hpp"

#include <QCoreApplication>
#include <QProcess>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int attachTimeoutMs = 10000;
constexpr int reportTimeoutMs = 30000;

void mark(uint64_t marker)
{
	syscall(SYS_write, -1, nullptr, marker);
}

// "KEY TALLY REST": the tally's number and the rest of the line.
std::pair<int, QByteArray> tallyAndRest(const QByteArray &value)
{
	const qsizetype space = value.indexOf(' ');
	return {value.left(space).toInt(), space < 0 ? QByteArray() : value.mid(space + 1)};
}

SyscallReport parseReport(const QByteArray &output)
{
	SyscallReport report;
	for (const QByteArray &line : output.split('\n')) {
		const qsizetype space = line.indexOf(' ');
		const QByteArray key = line.left(space);
		const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
		const auto [number, rest] = tallyAndRest(value);
		if (key == "total")
			report.tallies[number].total = rest.toULongLong();
		else if (key == "file-system")
			report.tallies[number].fileSystem = rest.toULongLong();
		else if (key == "call")
			report.tallies[number].calls.append(QString::fromUtf8(rest));
		else if (key == "error")
			report.error = QString::fromUtf8(value);
	}
	return report;
}

} // namespace

SyscallTally SyscallReport::tally(int number) const
{
	const auto found = tallies.find(number);
	return found == tallies.end() ? SyscallTally() : found->second;
}

ThreadSyscalls::ThreadSyscalls() = default;

// Killing the tracer detaches it; the thread runs on.
ThreadSyscalls::~ThreadSyscalls()
{
	if (tracer) {
		tracer->kill();
		tracer->waitForFinished(attachTimeoutMs);
	}
}

bool ThreadSyscalls::begin(QString *error)
{
	const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-syscall-tracer");
	// Where Yama restricts ptrace to descendants, the tracer (a child) needs
	// leave to trace its parent; without Yama the call fails harmlessly.
	prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
	tracer = std::make_unique<QProcess>();
	tracer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
	tracer->start(program, {QString::number(gettid())});
	while (!tracer->canReadLine() && tracer->waitForReadyRead(attachTimeoutMs)) {
	}
	const QByteArray first = tracer->readLine().trimmed();
	if (first == "attached")
		return true;
	*error = QStringLiteral("%1 did not attach: %2")
			 .arg(program, first.isEmpty() ? tracer->errorString()
						       : QString::fromUtf8(first + tracer->readAll()).trimmed());
	tracer->kill();
	tracer->waitForFinished(attachTimeoutMs);
	tracer.reset();
	return false;
}

void ThreadSyscalls::countInto(int tally)
{
	if (tally >= 0 && tally <= syscallTallies)
		mark(syscallMarkerBase + uint64_t(tally));
}

SyscallReport ThreadSyscalls::end()
{
	SyscallReport report;
	if (!tracer) {
		report.error = QStringLiteral("not traced");
		return report;
	}
	mark(syscallMarkerEnd);
	const bool finished = tracer->waitForFinished(reportTimeoutMs);
	report = parseReport(tracer->readAll());
	const bool clean = finished && tracer->exitStatus() == QProcess::NormalExit && tracer->exitCode() == 0;
	if (!clean && report.error.isEmpty())
		report.error = finished ? QStringLiteral("the tracer failed with exit code %1").arg(tracer->exitCode())
					: QStringLiteral("the tracer did not finish");
	report.traced = clean && report.error.isEmpty();
	if (!finished)
		tracer->kill();
	tracer->waitForFinished(attachTimeoutMs);
	tracer.reset();
	return report;
}
