// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

class QProcess;

// The system calls one tally of bench-syscall-tracer counted.
struct SyscallTally {
	uint64_t total = 0;
	// Calls on a path, or on a descriptor of a file or folder.
	uint64_t fileSystem = 0;
	// "COUNT NAME TARGET", one per distinct call and target.
	QStringList calls;
};

struct SyscallReport {
	bool traced = false;
	QString error;
	// By tally number; a tally selected but never called into is present and empty.
	std::map<int, SyscallTally> tallies;

	SyscallTally tally(int number) const;
};

// Counts the system calls of the calling thread: begin() starts
// bench-syscall-tracer (found beside this program) on the thread and waits
// until it is attached; countInto() sends what follows into a tally (0 into
// none); end() lets the thread go and collects the tallies. The thread is
// slowed down in between, so time nothing while it is traced.
class ThreadSyscalls {
public:
	ThreadSyscalls();
	~ThreadSyscalls();
	ThreadSyscalls(const ThreadSyscalls &) = delete;
	ThreadSyscalls &operator=(const ThreadSyscalls &) = delete;

	bool begin(QString *error);
	void countInto(int tally);
	SyscallReport end();

private:
	std::unique_ptr<QProcess> tracer;
};
