// SPDX-License-Identifier: GPL-2.0-or-later
// The recovery in a process of its own, for the tests that need another
// user, fewer free file descriptors, or a process that can be killed in the
// middle of a move: recovers the folders given and prints the report, one
// line per take, fields separated by tabs. "--free-descriptors N" first
// uses up every file descriptor but N.
#include "files/take-recovery.hpp"

#include <util/base.h>

#include <QCoreApplication>
#include <QStringList>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Takes every free descriptor number up to the limit, then gives back the
// highest `keep`.
void useUpDescriptorsBut(int keep)
{
	std::vector<int> taken;
	for (;;) {
		const int descriptor = dup(STDERR_FILENO);
		if (descriptor < 0)
			break;
		taken.push_back(descriptor);
	}
	for (int i = 0; i < keep && !taken.empty(); i++) {
		close(taken.back());
		taken.pop_back();
	}
}

void print(const char *kind, const QString &first, const QString &second, const QString &third = QString())
{
	std::printf("%s\t%s\t%s\t%s\n", kind, first.toUtf8().constData(), second.toUtf8().constData(),
		    third.toUtf8().constData());
}

void printLog(int, const char *format, va_list args, void *)
{
	std::fputs("log\t", stdout);
	std::vprintf(format, args);
	std::fputs("\n", stdout);
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	QStringList folders = app.arguments().mid(1);
	int freeDescriptors = -1;
	if (folders.size() >= 2 && folders.first() == QLatin1String("--free-descriptors")) {
		freeDescriptors = folders.at(1).toInt();
		folders = folders.mid(2);
	}
	// Standard output is written before the descriptors run out.
	std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
	base_set_log_handler(printLog, nullptr);
	if (freeDescriptors >= 0)
		useUpDescriptorsBut(freeDescriptors);
	const TakeRecoveryReport report = recoverTakes(folders);
	logTakeRecovery(report);
	for (const RecoveredTake &take : report.recovered)
		print("recovered", take.targetName, take.path);
	for (const RecoveredTake &take : report.unrecovered)
		print("unrecovered", take.targetName, take.path, take.readError);
	for (const LeftTake &left : report.leftAlone)
		print("left", left.workingFolder, left.reason);
	std::fflush(stdout);
	return 0;
}
