// SPDX-License-Identifier: GPL-2.0-or-later
// Holds a lock marker from another process for the reservation tests:
// locks the path given as the only argument, says "locked" and keeps the
// lock until its standard input closes or the test kills it.
#include "files/marker-lock.hpp"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	QCoreApplication app(argc, argv);
	MarkerLock lock(QString::fromLocal8Bit(argv[1]));
	if (lock.tryLock() != MarkerLock::Result::Locked) {
		std::puts("refused");
		return 1;
	}
	std::puts("locked");
	std::fflush(stdout);
	while (std::getchar() != EOF) {
	}
	return 0;
}
