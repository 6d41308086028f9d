// SPDX-License-Identifier: GPL-2.0-or-later
// How bench-controller reads strace's output of the user-interface thread:
// the marker calls steering the tallies, which calls count as file-system
// calls, and strace's way of printing them. The lines are as strace 7 -y
// printed them for the benchmark.
#include "thread-syscalls.hpp"

#include <QTest>

namespace {

// One marker call as strace prints it. A write to descriptor -1 fails with EBADF, so nothing is
// written; the byte count carries the message: marker(3) has the count syscallMarkerBase + 3. In
// these tests 1 to 3 select a tally, 0 stops counting and 255 ends the output.
QByteArray marker(int tally)
{
	return "write(-1, NULL, " + QByteArray::number(syscallMarkerBase + uint64_t(tally)) +
	       ")           = -1 EBADF (Bad file descriptor)\n";
}

const QByteArray check = "/tmp/bench-controller-OPXasg/tracer-check.txt";

} // namespace

// The tests hand fixed text to talliesOfStraceOutput, so none of them starts strace or needs the
// right to trace.
class TestStraceTallies : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void markersSteerTheTallies();
	// Qt Test pairs this slot with whatCounts by the _data suffix and runs that one once per row,
	// so the two must be renamed together.
	void whatCounts_data();
	void whatCounts();
	void outputWithoutTheEndMarker_data();
	void outputWithoutTheEndMarker();
};

void TestStraceTallies::markersSteerTheTallies()
{
	// Tally 1 is selected twice, and the read after its second marker must add to the earlier
	// calls, not replace them. The openat of /tmp/between follows marker 0 and that of /tmp/after
	// follows marker 255, so neither may show up in a tally.
	const QByteArray output =
		// Waiting for strace to attach: before any marker.
		"ioctl(12<pipe:[221851]>, FIONREAD, [39]) = 0\n"
		"read(12<pipe:[221851]>, \"/usr/bin/strace: Process 6105 at\"..., 39) = 39\n" +
		marker(1) + "access(\"" + check + "\", F_OK) = 0\n" + "openat(AT_FDCWD</work/wt-bench>, \"" + check +
		"\", O_RDONLY|O_CLOEXEC) = 7<" + check + ">\n" + "statx(7<" + check +
		">, \"\", AT_STATX_SYNC_AS_STAT|AT_NO_AUTOMOUNT|AT_EMPTY_PATH, STATX_ALL, {stx_mask=STATX_ALL|"
		"STATX_MNT_ID, stx_attributes=0, stx_mode=S_IFREG|0644, stx_size=13, ...}) = 0\n" +
		"read(7<" + check + ">, \"tracer check\\n\", 16384) = 13\n" + "read(7<" + check +
		">, \"\", 16371) = 0\n" + "close(7<" + check + ">) = 0\n" +
		"futex(0x7f4e5a7f1ac0, FUTEX_WAKE_PRIVATE, 1) = 1\n" + marker(2) +
		"statfs(\"/tmp/bench-controller-OPXasg\", {f_type=TMPFS_MAGIC, f_bsize=4096, f_blocks=3085441, "
		"f_fsid={val=[0x2e949272, 0xcd2528f4]}, f_namelen=255, f_frsize=4096, f_flags=ST_VALID|ST_RELATIME}) = "
		"0\n" +
		"clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=0, tv_nsec=48266495}, 0x7ffd0dab6030) = 0\n" + marker(0) +
		"openat(AT_FDCWD</work/wt-bench>, \"/tmp/between\", O_RDONLY) = 8</tmp/between>\n" + marker(3) +
		marker(1) + "read(7<" + check + ">, \"\", 16371) = 0\n" + marker(0) + marker(255) +
		"openat(AT_FDCWD</work/wt-bench>, \"/tmp/after\", O_RDONLY) = 8</tmp/after>\n" +
		"kill(6118, SIGTERM)                     = 0\n";

	const SyscallReport report = talliesOfStraceOutput(output);
	QVERIFY(report.traced);
	QVERIFY(report.error.isEmpty());
	// Tallies 1, 2 and 3: the markers 0 and 255 must leave no entry of their own.
	QCOMPARE(report.tallies.size(), size_t(3));
	const SyscallTally first = report.tally(1);
	// access, openat, statx, two reads, close and futex make 7; the read after the second
	// marker(1) makes 8. The futex names no file, which leaves 7 file-system calls.
	QCOMPARE(first.total, uint64_t(8));
	QCOMPARE(first.fileSystem, uint64_t(7));
	const QString path = QString::fromUtf8(check);
	// Calls of one name on one path share an entry, and entries are ordered by call name, not by
	// count or first use. access gives the path as a string and read as a descriptor's annotation,
	// yet both must yield the same target.
	QCOMPARE(first.calls, QStringList({"1 access " + path, "1 close " + path, "1 openat " + path, "3 read " + path,
					   "1 statx " + path}));
	const SyscallTally second = report.tally(2);
	// clock_nanosleep counts towards the total only.
	QCOMPARE(second.total, uint64_t(2));
	QCOMPARE(second.fileSystem, uint64_t(1));
	QCOMPARE(second.calls, QStringList({"1 statfs /tmp/bench-controller-OPXasg"}));
	// Selected and never called into: present, and empty.
	QVERIFY(report.tallies.count(3) == 1);
	QCOMPARE(report.tally(3).total, uint64_t(0));
}

void TestStraceTallies::whatCounts_data()
{
	QTest::addColumn<QByteArray>("line");
	// Calls counted into the tally: 1 for a call, 0 for what is none.
	QTest::addColumn<int>("total");
	// "COUNT NAME TARGET" when it is a file-system call.
	QTest::addColumn<QString>("fileSystemCall");

	QTest::newRow("a relative path") << QByteArray("openat(AT_FDCWD</work/wt-bench>, \"data/x.ini\", "
						       "O_RDONLY|O_CLOEXEC) = 3</work/wt-bench/data/x.ini>")
					 << 1 << "1 openat data/x.ini";
	// The quoted argument keeps > as it is, while the annotation after a descriptor has it as \76,
	// since a bare > would end the annotation. The octal bytes \303\251 are UTF-8 for é.
	QTest::newRow("a path with a comma, a quote and escapes")
		<< QByteArray("openat(AT_FDCWD</work/wt-bench>, \"/tmp/a, b>c\\\"d/\\303\\251 f\", O_RDONLY) = "
			      "3</tmp/a, b\\76c\\\"d/\\303\\251 f>")
		<< 1 << QStringLiteral("1 openat /tmp/a, b>c\"d/\u00e9 f");
	// Read from the annotation, the target must equal the one the openat row gets from its quoted
	// argument, or one file would be listed under two names.
	QTest::newRow("a descriptor of that path")
		<< QByteArray("read(3</tmp/a, b\\76c\\\"d/\\303\\251 f>, \"hi\\n\", 262144) = 3") << 1
		<< QStringLiteral("1 read /tmp/a, b>c\"d/\u00e9 f");
	QTest::newRow("a deleted file's descriptor")
		<< QByteArray("close(9</tmp/old.mkv (deleted)>) = 0") << 1 << "1 close /tmp/old.mkv (deleted)";
	QTest::newRow("a pipe") << QByteArray("read(12<pipe:[221851]>, \"/usr/bin/strace: Process 6105 at\"..., 39) "
					      "= 39")
				<< 1 << "";
	QTest::newRow("a socket") << QByteArray("write(7<socket:[9931]>, \"\\1\\0\\0\\0\\0\\0\\0\\0\", 8) = 8") << 1
				  << "";
	QTest::newRow("an event") << QByteArray("read(5<anon_inode:[eventfd]>, \"\\1\\0\\0\\0\\0\\0\\0\\0\", 8) = 8")
				  << 1 << "";
	QTest::newRow("an invalid descriptor")
		<< QByteArray("fstat(99, 0x7ffd0dab6030) = -1 EBADF (Bad file descriptor)") << 1 << "";
	// With an empty path the target comes from the descriptor in front of it.
	QTest::newRow("a file's own stat")
		<< QByteArray("newfstatat(7</tmp/t.txt>, \"\", {st_mode=S_IFREG|0644, st_size=13, ...}, "
			      "AT_EMPTY_PATH) = 0")
		<< 1 << "1 newfstatat /tmp/t.txt";
	QTest::newRow("a pipe's own stat") << QByteArray("newfstatat(12<pipe:[5]>, \"\", {st_mode=S_IFIFO|0600, "
							 "st_size=0, ...}, AT_EMPTY_PATH) = 0")
					   << 1 << "";
	// Here the descriptor is only the working folder and the path is empty, so no target is left:
	// the call counts in the total alone.
	QTest::newRow("an empty path in the working folder")
		<< QByteArray("newfstatat(AT_FDCWD</work/wt-bench>, \"\", 0x7ffd0dab6030, 0) = -1 ENOENT (No such "
			      "file or directory)")
		<< 1 << "";
	QTest::newRow("a file's times by its descriptor")
		<< QByteArray("utimensat(4</tmp/t.txt>, NULL, [UTIME_NOW, UTIME_NOW], 0) = 0") << 1
		<< "1 utimensat /tmp/t.txt";
	// The descriptor is mmap's fifth argument, so looking at the first one is not enough.
	QTest::newRow("a mapped file")
		<< QByteArray("mmap(NULL, 50, PROT_READ, MAP_PRIVATE, 3</usr/lib/locale/C.utf8/LC_NUMERIC>, 0) = "
			      "0x7fe14883e000")
		<< 1 << "1 mmap /usr/lib/locale/C.utf8/LC_NUMERIC";
	QTest::newRow("mapped memory") << QByteArray("mmap(NULL, 8392704, PROT_NONE, "
						     "MAP_PRIVATE|MAP_ANONYMOUS|MAP_STACK, -1, 0) = 0x7fe147fe2000")
				       << 1 << "";
	// The first descriptor is a socket; the file is found only in the second.
	QTest::newRow("sendfile reads its second descriptor")
		<< QByteArray("sendfile(5<socket:[77]>, 3</tmp/in.mkv>, NULL, 4096) = 4096") << 1
		<< "1 sendfile /tmp/in.mkv";
	QTest::newRow("descriptors in brackets")
		<< QByteArray("ppoll([{fd=-1}, {fd=90<pipe:[223682]>, events=POLLIN}, {fd=96<anon_inode:[pidfd]>, "
			      "events=POLLIN}], 2, {tv_sec=0, tv_nsec=0}, NULL, 8) = 0 (Timeout)")
		<< 1 << "";
	QTest::newRow("a call cut short by the end of tracing")
		<< QByteArray("read(3</tmp/t.txt>,  <unfinished ...>") << 1 << "1 read /tmp/t.txt";
	// The first half was counted where the call began, so counting this line too would make two of
	// one call.
	QTest::newRow("the rest of a call cut short") << QByteArray("<... read resumed>\"\", 16371) = 0") << 0 << "";
	QTest::newRow("a restarted call") << QByteArray("restart_syscall(<... resuming interrupted clock_nanosleep "
							"...>) = 0")
					  << 1 << "";
	QTest::newRow("a signal") << QByteArray("--- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED, si_pid=6118, "
						"si_uid=0, si_status=0, si_utime=0, si_stime=0} ---")
				  << 0 << "";
	// Descriptor -1 and NULL do not make a marker by themselves; the count must fit as well.
	QTest::newRow("a write to -1 that is no marker")
		<< QByteArray("write(-1, NULL, 5) = -1 EBADF (Bad file descriptor)") << 1 << "";
}

void TestStraceTallies::whatCounts()
{
	QFETCH(QByteArray, line);
	QFETCH(int, total);
	QFETCH(QString, fileSystemCall);
	// Nothing but the row's line lies between the two markers, so the tally is that line's doing
	// alone, and a total of 0 also shows that the markers are not counted.
	const SyscallReport report = talliesOfStraceOutput(marker(1) + line + '\n' + marker(255));
	QVERIFY(report.traced);
	const SyscallTally tally = report.tally(1);
	QCOMPARE(tally.total, uint64_t(total));
	QCOMPARE(tally.fileSystem, uint64_t(fileSystemCall.isEmpty() ? 0 : 1));
	// An empty list joins to an empty string, so rows without a file-system call also check that
	// nothing is listed.
	QCOMPARE(tally.calls.join(QStringLiteral("; ")), fileSystemCall);
}

void TestStraceTallies::outputWithoutTheEndMarker_data()
{
	QTest::addColumn<QByteArray>("output");
	QTest::newRow("nothing") << QByteArray();
	// Marker 0 only stops the counting; it does not vouch that the output is complete.
	QTest::newRow("cut off after the passes") << marker(1) + "read(7</tmp/t.txt>, \"\", 16371) = 0\n" + marker(0);
	// The count is that of marker(255), but descriptor 2 is a real one, so the line must not pass
	// for the end.
	QTest::newRow("an end marker's count, not from descriptor -1")
		<< marker(1) + "write(2</dev/pts/0>, NULL, " + QByteArray::number(syscallMarkerBase + 255) + ") = 0\n";
}

// Calls after the last line written may be missing: the tallies are not
// trusted then.
void TestStraceTallies::outputWithoutTheEndMarker()
{
	QFETCH(QByteArray, output);
	const SyscallReport report = talliesOfStraceOutput(output);
	QVERIFY(!report.traced);
	QCOMPARE(report.error, QStringLiteral("strace's output ends before the end marker"));
}

QTEST_GUILESS_MAIN(TestStraceTallies)
#include "test-strace-tallies.moc"
