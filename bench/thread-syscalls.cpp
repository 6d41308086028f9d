// SPDX-License-Identifier: GPL-2.0-or-later
#include "thread-syscalls.hpp"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

constexpr int attachTimeoutMs = 10000;
constexpr int reportTimeoutMs = 30000;
constexpr int lastTally = 254;

// Calls that name a path, with the index of the argument holding it: the
// first of the plain calls, the second of the *at calls (after the folder's
// descriptor) and of symlink, the third of symlinkat.
const std::map<QByteArray, int> &pathArguments()
{
	static const std::map<QByteArray, int> arguments = [] {
		std::map<QByteArray, int> byName;
		for (const char *name :
		     {"open",      "creat",     "stat",       "lstat",       "access",      "readlink",
		      "mkdir",     "rmdir",     "unlink",     "rename",      "link",        "chmod",
		      "chown",     "lchown",    "truncate",   "utime",       "utimes",      "statfs",
		      "chdir",     "execve",    "mknod",      "getxattr",    "lgetxattr",   "setxattr",
		      "lsetxattr", "listxattr", "llistxattr", "removexattr", "lremovexattr"})
			byName[name] = 0;
		for (const char *name :
		     {"symlink",          "openat",     "openat2",    "newfstatat", "statx",
		      "faccessat",        "faccessat2", "readlinkat", "mkdirat",    "unlinkat",
		      "renameat",         "renameat2",  "linkat",     "fchmodat",   "fchownat",
		      "utimensat",        "futimesat",  "mknodat",    "execveat",   "inotify_add_watch",
		      "name_to_handle_at"})
			byName[name] = 1;
		byName["symlinkat"] = 2;
		return byName;
	}();
	return arguments;
}

// Calls on a descriptor, with the index of the argument holding it: the
// first but for sendfile's source and mmap's file. They count when the
// descriptor is a file or folder rather than a socket, pipe or event.
const std::map<QByteArray, int> &descriptorArguments()
{
	static const std::map<QByteArray, int> arguments = [] {
		std::map<QByteArray, int> byName;
		for (const char *name :
		     {"read",      "write",      "pread64",   "pwrite64",  "readv",           "writev",
		      "preadv",    "pwritev",    "preadv2",   "pwritev2",  "lseek",           "fstat",
		      "fstatfs",   "fsync",      "fdatasync", "syncfs",    "ftruncate",       "fallocate",
		      "getdents",  "getdents64", "flock",     "fchmod",    "copy_file_range", "fchown",
		      "fgetxattr", "fsetxattr",  "fadvise64", "readahead", "fchdir",          "close"})
			byName[name] = 0;
		byName["sendfile"] = 1;
		byName["mmap"] = 4;
		return byName;
	}();
	return arguments;
}

// One line of strace's output: a call's name and its arguments as printed.
struct StraceCall {
	QByteArray name;
	QList<QByteArray> arguments;
};

int digitValue(char c, int base)
{
	const int value = c >= '0' && c <= '9'   ? c - '0'
			  : c >= 'a' && c <= 'f' ? c - 'a' + 10
			  : c >= 'A' && c <= 'F' ? c - 'A' + 10
						 : base;
	return value < base ? value : -1;
}

// Undoes strace's quoting of strings and descriptor paths: C escapes, with
// octal or hexadecimal bytes.
QByteArray unescape(const QByteArray &text)
{
	QByteArray result;
	for (qsizetype i = 0; i < text.size(); i++) {
		if (text[i] != '\\' || i + 1 == text.size()) {
			result += text[i];
			continue;
		}
		const char next = text[++i];
		const int base = next == 'x' ? 16 : digitValue(next, 8) >= 0 ? 8 : 0;
		if (base != 0) {
			// \xHH, or up to three octal digits from this one on.
			if (base == 16)
				i++;
			int value = 0;
			const qsizetype most = base == 16 ? 2 : 3;
			for (qsizetype used = 0; used < most && i < text.size() && digitValue(text[i], base) >= 0;
			     used++)
				value = value * base + digitValue(text[i++], base);
			i--;
			result += char(value);
			continue;
		}
		static const QByteArray letters = "ntrvf";
		static const QByteArray controls = "\n\t\r\v\f";
		const qsizetype letter = letters.indexOf(next);
		result += letter >= 0 ? controls[letter] : next;
	}
	return result;
}

// The string an argument holds, when it is one ("…" or "…"...).
std::optional<QByteArray> stringOf(const QByteArray &argument)
{
	if (!argument.startsWith('"'))
		return std::nullopt;
	qsizetype end = 1;
	while (end < argument.size() && argument[end] != '"')
		end += argument[end] == '\\' ? 2 : 1;
	return unescape(argument.mid(1, end - 1));
}

// What a descriptor argument stands for, from strace -y's "3</path>": a
// path for files and folders, "socket:[…]", "pipe:[…]" or "anon_inode:[…]"
// for the rest; empty for an invalid descriptor and for AT_FDCWD, which
// names no descriptor.
QByteArray descriptorTarget(const QByteArray &argument)
{
	const qsizetype open = argument.indexOf('<');
	if (open <= 0 || !argument.endsWith('>') || !(argument[0] >= '0' && argument[0] <= '9'))
		return QByteArray();
	return unescape(argument.mid(open + 1, argument.size() - open - 2));
}

// Paths under /proc, /sys and /dev are kernel interfaces, not files; they
// are reported all the same, with their names.
bool isFileSystemObject(const QByteArray &target)
{
	return target.startsWith('/');
}

// A descriptor as strace prints it before its path: a number, or AT_FDCWD.
bool isDescriptor(const QByteArray &text)
{
	if (text == "AT_FDCWD")
		return true;
	const qsizetype start = text.startsWith('-') ? 1 : 0;
	return text.size() > start &&
	       std::all_of(text.cbegin() + start, text.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits "name(arguments) = result" into the name and the arguments, at the
// commas outside strings, brackets and descriptor paths. A call cut short by
// the end of tracing ends in "<unfinished ...>"; the rest of it, in a line
// starting "<...", is no call of its own. Signals, exits and anything else
// are not calls.
std::optional<StraceCall> parseLine(QByteArray line)
{
	const qsizetype open = line.indexOf('(');
	if (open <= 0)
		return std::nullopt;
	StraceCall call;
	call.name = line.left(open);
	if (!std::all_of(call.name.cbegin(), call.name.cend(),
			 [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }))
		return std::nullopt;
	const QByteArray unfinished = "<unfinished ...>";
	if (line.endsWith(unfinished))
		line.chop(unfinished.size());
	QByteArray argument;
	int depth = 0;
	bool inString = false;
	bool inPath = false;
	for (qsizetype i = open + 1; i < line.size(); i++) {
		const char c = line[i];
		if (inString || inPath) {
			argument += c;
			if (c == '\\' && i + 1 < line.size())
				argument += line[++i];
			else if ((inString && c == '"') || (inPath && c == '>'))
				inString = inPath = false;
			continue;
		}
		if (depth == 0 && (c == ')' || c == ',')) {
			call.arguments.append(argument.trimmed());
			argument.clear();
			if (c == ')')
				return call;
			continue;
		}
		if (c == '"')
			inString = true;
		else if (c == '<' && isDescriptor(argument.trimmed()))
			inPath = true;
		else if (c == '(' || c == '[' || c == '{')
			depth++;
		else if (c == ')' || c == ']' || c == '}')
			depth--;
		argument += c;
	}
	// Cut short: what was printed of the arguments.
	if (!argument.trimmed().isEmpty())
		call.arguments.append(argument.trimmed());
	return call;
}

// The tally a marker call selects, syscallEndTally at the end; none for any
// other call.
std::optional<int> markerOf(const StraceCall &call)
{
	if (call.name != "write" || call.arguments.size() != 3 || call.arguments[0] != "-1")
		return std::nullopt;
	bool ok = false;
	const qulonglong count = call.arguments[2].toULongLong(&ok);
	if (!ok || count < syscallMarkerBase || count > syscallMarkerBase + syscallEndTally)
		return std::nullopt;
	return int(count - syscallMarkerBase);
}

struct Counts {
	uint64_t total = 0;
	uint64_t fileSystem = 0;
	// "NAME TARGET" and how often.
	std::map<QByteArray, uint64_t> calls;

	void count(const QByteArray &name, const QByteArray &target)
	{
		fileSystem++;
		calls[name + ' ' + target]++;
	}
};

void classify(const StraceCall &call, Counts &counts)
{
	counts.total++;
	const auto argument = [&call](int index) {
		return call.arguments.value(index);
	};
	if (const auto found = pathArguments().find(call.name); found != pathArguments().end()) {
		const int index = found->second;
		const std::optional<QByteArray> path = stringOf(argument(index));
		// An empty or absent path with a descriptor (AT_EMPTY_PATH, futimens)
		// works on that descriptor: glibc's fstat is newfstatat(fd, "", …).
		if ((path && !path->isEmpty()) || index != 1) {
			counts.count(call.name, path ? *path : argument(index));
		} else if (const QByteArray target = descriptorTarget(argument(0)); isFileSystemObject(target)) {
			counts.count(call.name, target);
		}
	} else if (const auto called = descriptorArguments().find(call.name); called != descriptorArguments().end()) {
		const QByteArray target = descriptorTarget(argument(called->second));
		if (isFileSystemObject(target))
			counts.count(call.name, target);
	}
}

void mark(int tally)
{
	syscall(SYS_write, -1, nullptr, syscallMarkerBase + uint64_t(tally));
}

} // namespace

SyscallReport talliesOfStraceOutput(const QByteArray &output)
{
	std::map<int, Counts> counted;
	int current = 0;
	bool ended = false;
	for (const QByteArray &line : output.split('\n')) {
		const std::optional<StraceCall> call = parseLine(line);
		if (!call)
			continue;
		const std::optional<int> marker = markerOf(*call);
		if (marker == syscallEndTally) {
			ended = true;
			break;
		}
		if (marker) {
			current = *marker;
			if (current != 0)
				counted[current];
		} else if (current != 0) {
			classify(*call, counted[current]);
		}
	}
	SyscallReport report;
	report.traced = ended;
	if (!ended)
		report.error = QStringLiteral("strace's output ends before the end marker");
	for (const auto &[number, counts] : counted) {
		SyscallTally &tally = report.tallies[number];
		tally.total = counts.total;
		tally.fileSystem = counts.fileSystem;
		for (const auto &[call, times] : counts.calls)
			tally.calls.append(QStringLiteral("%1 %2").arg(times).arg(QString::fromUtf8(call)));
	}
	return report;
}

SyscallTally SyscallReport::tally(int number) const
{
	const auto found = tallies.find(number);
	return found == tallies.end() ? SyscallTally() : found->second;
}

ThreadSyscalls::ThreadSyscalls() = default;

ThreadSyscalls::~ThreadSyscalls()
{
	stop();
}

// strace detaches on SIGTERM, and writes out what it has; the thread runs on.
void ThreadSyscalls::stop()
{
	if (!strace)
		return;
	strace->terminate();
	if (!strace->waitForFinished(reportTimeoutMs)) {
		strace->kill();
		strace->waitForFinished(attachTimeoutMs);
	}
}

bool ThreadSyscalls::begin(QString *error)
{
	folder = std::make_unique<QTemporaryDir>();
	if (!folder->isValid()) {
		*error = QStringLiteral("no folder for strace's output: %1").arg(folder->errorString());
		return false;
	}
	// Where Yama restricts ptrace to descendants, strace (a child) needs
	// leave to trace its parent; without Yama the call fails harmlessly.
	prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
	strace = std::make_unique<QProcess>();
	strace->setReadChannel(QProcess::StandardError);
	// -y names each descriptor's file, which tells files from sockets and pipes.
	strace->start(QStringLiteral("strace"), {QStringLiteral("-p"), QString::number(gettid()), QStringLiteral("-y"),
						 QStringLiteral("-o"), folder->filePath(QStringLiteral("calls"))});
	// strace says so once the thread is stopped: every call after it is traced.
	while (!strace->canReadLine() && strace->waitForReadyRead(attachTimeoutMs)) {
	}
	const QByteArray first = strace->readLine().trimmed();
	if (first.endsWith(" attached"))
		return true;
	*error = QStringLiteral("strace did not attach: %1")
			 .arg(first.isEmpty()
				      ? strace->errorString()
				      : QString::fromUtf8(first + ' ' + strace->readAllStandardError()).trimmed());
	stop();
	strace.reset();
	return false;
}

void ThreadSyscalls::countInto(int tally)
{
	if (tally >= 0 && tally <= lastTally)
		mark(tally);
}

SyscallReport ThreadSyscalls::end()
{
	if (!strace) {
		SyscallReport report;
		report.error = QStringLiteral("not traced");
		return report;
	}
	mark(syscallEndTally);
	stop();
	QFile file(folder->filePath(QStringLiteral("calls")));
	SyscallReport report = talliesOfStraceOutput(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
	if (!report.traced)
		report.error += QStringLiteral(" (strace: %1)")
					.arg(QString::fromUtf8(strace->readAllStandardError()).trimmed());
	strace.reset();
	folder.reset();
	return report;
}
