// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/plugin-settings.hpp"

#include <QString>
#include <QStringList>

// How long each measurement runs; `--quick` shortens everything for a smoke
// run, the defaults are the full measurement.
struct BenchOptions {
	bool quick = false;
	int rounds = 3;
	double warmUpSeconds = 5;
	double windowSeconds = 15;
	double capacityWarmUpSeconds = 3;
	double capacityWindowSeconds = 10;
	int maxClips = 6;
	int stopClips = 8;
	double stopRecordSeconds = 10;
	double rssWarmUpSeconds = 30;
	double rssSeconds = 600;
	double rssSampleSeconds = 10;
	bool rssScene = true;
	AudioMode audioMode = AudioMode::SceneOrSourceAudio;
	// Which measurements run (--only); all by default.
	bool runCpu = true;
	bool runCapacity = true;
	bool runStop = true;
	bool runRss = true;
};

// Parses the program's arguments (the first is its name) with Qt's
// QCommandLineParser. False with `error` set for an unknown option, a missing
// or bad value or a stray argument; `help` is set when the usage was asked for.
bool parseBenchOptions(const QStringList &arguments, BenchOptions *options, bool *help, QString *error);
// The parser's help: every option, with its value and default.
QString benchUsage();
QString audioModeName(AudioMode mode);
