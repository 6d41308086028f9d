// SPDX-License-Identifier: GPL-2.0-or-later
// bench-syscall-tracer TID: follows one thread of another process with
// ptrace and tallies the file-system system calls it makes, steered by the
// marker calls of syscall-markers.hpp, then lets go of it. A helper of
// bench-controller (see thread-syscalls.hpp); ptrace is what strace uses, but
// the build environment has no strace. Only the one thread is stopped, and
// only until the end marker.
//
// Standard output, one item a line:
//   attached                      the thread is traced; markers may follow
//   total TALLY N                 system calls counted into the tally
//   file-system TALLY N           of them, on a path or on a file's descriptor
//   call TALLY COUNT NAME TARGET  one line per distinct call and target
//   error TEXT                    instead of the rest, when tracing failed
#include "syscall-markers.hpp"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

using SyscallInfo = __ptrace_syscall_info;

// Calls that name a path, with the index of that argument.
struct PathCall {
	long number;
	const char *name;
	int pathArgument;
};

const PathCall pathCalls[] = {
	{SYS_open, "open", 0},
	{SYS_creat, "creat", 0},
	{SYS_stat, "stat", 0},
	{SYS_lstat, "lstat", 0},
	{SYS_access, "access", 0},
	{SYS_readlink, "readlink", 0},
	{SYS_mkdir, "mkdir", 0},
	{SYS_rmdir, "rmdir", 0},
	{SYS_unlink, "unlink", 0},
	{SYS_rename, "rename", 0},
	{SYS_link, "link", 0},
	{SYS_symlink, "symlink", 1},
	{SYS_chmod, "chmod", 0},
	{SYS_chown, "chown", 0},
	{SYS_lchown, "lchown", 0},
	{SYS_truncate, "truncate", 0},
	{SYS_utime, "utime", 0},
	{SYS_utimes, "utimes", 0},
	{SYS_statfs, "statfs", 0},
	{SYS_chdir, "chdir", 0},
	{SYS_execve, "execve", 0},
	{SYS_mknod, "mknod", 0},
	{SYS_getxattr, "getxattr", 0},
	{SYS_lgetxattr, "lgetxattr", 0},
	{SYS_setxattr, "setxattr", 0},
	{SYS_lsetxattr, "lsetxattr", 0},
	{SYS_listxattr, "listxattr", 0},
	{SYS_llistxattr, "llistxattr", 0},
	{SYS_removexattr, "removexattr", 0},
	{SYS_lremovexattr, "lremovexattr", 0},
	{SYS_openat, "openat", 1},
	{SYS_openat2, "openat2", 1},
	{SYS_newfstatat, "newfstatat", 1},
	{SYS_statx, "statx", 1},
	{SYS_faccessat, "faccessat", 1},
	{SYS_faccessat2, "faccessat2", 1},
	{SYS_readlinkat, "readlinkat", 1},
	{SYS_mkdirat, "mkdirat", 1},
	{SYS_unlinkat, "unlinkat", 1},
	{SYS_renameat, "renameat", 1},
	{SYS_renameat2, "renameat2", 1},
	{SYS_linkat, "linkat", 1},
	{SYS_symlinkat, "symlinkat", 2},
	{SYS_fchmodat, "fchmodat", 1},
	{SYS_fchownat, "fchownat", 1},
	{SYS_utimensat, "utimensat", 1},
	{SYS_futimesat, "futimesat", 1},
	{SYS_mknodat, "mknodat", 1},
	{SYS_execveat, "execveat", 1},
	{SYS_inotify_add_watch, "inotify_add_watch", 1},
	{SYS_name_to_handle_at, "name_to_handle_at", 1},
};

// Calls on a descriptor, with the index of that argument; they count when
// the descriptor is a file or folder rather than a socket, pipe or event.
struct DescriptorCall {
	long number;
	const char *name;
	int descriptorArgument;
};

const DescriptorCall descriptorCalls[] = {
	{SYS_read, "read", 0},           {SYS_write, "write", 0},
	{SYS_pread64, "pread64", 0},     {SYS_pwrite64, "pwrite64", 0},
	{SYS_readv, "readv", 0},         {SYS_writev, "writev", 0},
	{SYS_preadv, "preadv", 0},       {SYS_pwritev, "pwritev", 0},
	{SYS_preadv2, "preadv2", 0},     {SYS_pwritev2, "pwritev2", 0},
	{SYS_lseek, "lseek", 0},         {SYS_fstat, "fstat", 0},
	{SYS_fstatfs, "fstatfs", 0},     {SYS_fsync, "fsync", 0},
	{SYS_fdatasync, "fdatasync", 0}, {SYS_syncfs, "syncfs", 0},
	{SYS_ftruncate, "ftruncate", 0}, {SYS_fallocate, "fallocate", 0},
	{SYS_getdents, "getdents", 0},   {SYS_getdents64, "getdents64", 0},
	{SYS_sendfile, "sendfile", 1},   {SYS_copy_file_range, "copy_file_range", 0},
	{SYS_flock, "flock", 0},         {SYS_fchmod, "fchmod", 0},
	{SYS_fchown, "fchown", 0},       {SYS_fgetxattr, "fgetxattr", 0},
	{SYS_fsetxattr, "fsetxattr", 0}, {SYS_fadvise64, "fadvise64", 0},
	{SYS_readahead, "readahead", 0}, {SYS_mmap, "mmap", 4},
	{SYS_fchdir, "fchdir", 0},       {SYS_close, "close", 0},
};

struct Tally {
	uint64_t total = 0;
	uint64_t fileSystem = 0;
	std::map<std::string, uint64_t> calls;
};

pid_t tracee = 0;

std::string readTraceeString(uint64_t address)
{
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/mem", int(tracee));
	const int memory = open(path, O_RDONLY | O_CLOEXEC);
	if (memory < 0)
		return "?";
	char buffer[4096];
	// A read that crosses into an unmapped page fails as a whole; the
	// second try stops at the page's end.
	ssize_t length = pread(memory, buffer, sizeof(buffer) - 1, off_t(address));
	if (length < 0)
		length = pread(memory, buffer, 4096 - (address % 4096), off_t(address));
	close(memory);
	if (length < 0)
		return "?";
	buffer[length] = '\0';
	return buffer;
}

// What a descriptor stands for: a path for files and folders, "socket:[…]",
// "pipe:[…]" or "anon_inode:[…]" for the rest.
std::string descriptorTarget(uint64_t argument)
{
	// Descriptors are C ints; the register's upper half says nothing.
	const int descriptor = int(int32_t(argument & 0xffffffffu));
	if (descriptor < 0)
		return std::string();
	char link[64];
	snprintf(link, sizeof(link), "/proc/%d/fd/%d", int(tracee), descriptor);
	char target[4096];
	const ssize_t length = readlink(link, target, sizeof(target) - 1);
	if (length < 0)
		return std::string();
	return std::string(target, size_t(length));
}

// Paths under /proc, /sys and /dev are kernel interfaces, not files; they
// are reported all the same, with their names.
bool isFileSystemObject(const std::string &target)
{
	return !target.empty() && target[0] == '/';
}

void count(Tally &tally, const char *name, const std::string &target)
{
	tally.fileSystem++;
	tally.calls[std::string(name) + ' ' + target]++;
}

void classify(const SyscallInfo &info, Tally &tally)
{
	tally.total++;
	const auto number = long(info.entry.nr);
	for (const PathCall &call : pathCalls) {
		if (call.number != number)
			continue;
		const std::string path = readTraceeString(info.entry.args[call.pathArgument]);
		// An empty path with a descriptor (AT_EMPTY_PATH) works on that descriptor:
		// glibc's fstat is newfstatat(fd, "", …).
		if (!path.empty() || call.pathArgument != 1) {
			count(tally, call.name, path);
			return;
		}
		const std::string target = descriptorTarget(info.entry.args[0]);
		if (isFileSystemObject(target))
			count(tally, call.name, target);
		return;
	}
	for (const DescriptorCall &call : descriptorCalls) {
		if (call.number != number)
			continue;
		const std::string target = descriptorTarget(info.entry.args[call.descriptorArgument]);
		if (isFileSystemObject(target))
			count(tally, call.name, target);
		return;
	}
}

// The marker's tally (0 for none), syscallMarkerEnd's own value for the
// end, -1 for any other call.
int64_t markerOf(const SyscallInfo &info)
{
	const uint64_t count = info.entry.args[2];
	if (info.entry.nr != SYS_write || int32_t(info.entry.args[0] & 0xffffffffu) != -1 ||
	    count < syscallMarkerBase || count > syscallMarkerEnd)
		return -1;
	return int64_t(count - syscallMarkerBase);
}

int fail(const char *what)
{
	printf("error %s: %s\n", what, strerror(errno));
	fflush(stdout);
	return 1;
}

void report(const std::map<int64_t, Tally> &tallies)
{
	for (const auto &[number, tally] : tallies) {
		printf("total %lld %llu\nfile-system %lld %llu\n", static_cast<long long>(number),
		       static_cast<unsigned long long>(tally.total), static_cast<long long>(number),
		       static_cast<unsigned long long>(tally.fileSystem));
		for (const auto &[call, times] : tally.calls)
			printf("call %lld %llu %s\n", static_cast<long long>(number),
			       static_cast<unsigned long long>(times), call.c_str());
	}
	fflush(stdout);
}

// Counts one syscall-entry stop into the current tally, or follows its marker.
// False at the end marker.
bool onSyscallEntry(const SyscallInfo &info, std::map<int64_t, Tally> &tallies, int64_t *current)
{
	const int64_t marker = markerOf(info);
	if (marker == int64_t(syscallMarkerEnd - syscallMarkerBase))
		return false;
	if (marker >= 0) {
		*current = marker;
		if (marker != 0)
			tallies[marker];
	} else if (*current != 0) {
		classify(info, tallies[*current]);
	}
	return true;
}

// Runs the thread from syscall stop to syscall stop until the end marker;
// signals meant for it are passed on.
int follow()
{
	std::map<int64_t, Tally> tallies;
	int64_t current = 0;
	for (;;) {
		int status = 0;
		if (waitpid(tracee, &status, __WALL) < 0)
			return fail("waitpid");
		if (WIFEXITED(status) || WIFSIGNALED(status)) {
			printf("error the traced thread ended\n");
			return 1;
		}
		int signal = 0;
		if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
			SyscallInfo info = {};
			if (ptrace(PTRACE_GET_SYSCALL_INFO, tracee, sizeof(info), &info) < 0)
				return fail("PTRACE_GET_SYSCALL_INFO");
			if (info.op == PTRACE_SYSCALL_INFO_ENTRY && !onSyscallEntry(info, tallies, &current)) {
				ptrace(PTRACE_DETACH, tracee, 0, 0);
				report(tallies);
				return 0;
			}
		} else if (status >> 16 == 0) {
			signal = WSTOPSIG(status);
		}
		if (ptrace(PTRACE_SYSCALL, tracee, 0, signal) < 0)
			return fail("PTRACE_SYSCALL");
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2 || atoi(argv[1]) <= 0) {
		fprintf(stderr, "usage: bench-syscall-tracer THREAD-ID\n");
		return 2;
	}
	tracee = pid_t(atoi(argv[1]));
	if (ptrace(PTRACE_SEIZE, tracee, 0, PTRACE_O_TRACESYSGOOD) < 0)
		return fail("PTRACE_SEIZE");
	if (ptrace(PTRACE_INTERRUPT, tracee, 0, 0) < 0)
		return fail("PTRACE_INTERRUPT");
	int status = 0;
	if (waitpid(tracee, &status, __WALL) < 0)
		return fail("waitpid");
	printf("attached\n");
	fflush(stdout);
	if (ptrace(PTRACE_SYSCALL, tracee, 0, 0) < 0)
		return fail("PTRACE_SYSCALL");
	return follow();
}
