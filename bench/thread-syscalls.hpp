// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

class QProcess;
class QTemporaryDir;

// The system calls counted into one tally.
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

// The thread steers the tallies with writes to descriptor -1 (calls that
// cannot succeed, touch nothing and stand out in strace's output) whose byte
// count is a marker: the base plus a tally number from 1 to 254 counts the
// calls that follow into that tally, the base alone counts nothing until the
// next marker, and the base plus 255 ends the output.
constexpr uint64_t syscallMarkerBase = 0x74616e6400;
constexpr int syscallEndTally = 255;

// The tallies in the output of strace -y following one thread (no -f);
// `traced` only when the output reaches the end marker.
SyscallReport talliesOfStraceOutput(const QByteArray &output);

// Counts the system calls of the calling thread: begin() attaches strace to
// the thread and waits until it is attached; countInto() sends what follows
// into a tally (1 to 254; 0 into none); end() lets the thread go and
// collects the tallies. The thread is slowed down in between, so time nothing
// while it is traced.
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
	void stop();

	std::unique_ptr<QTemporaryDir> folder;
	std::unique_ptr<QProcess> strace;
};
