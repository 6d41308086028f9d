// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "bench-phases.hpp"

#include <QString>

struct BenchResults {
	CpuResult cpu;
	CapacityResult capacity;
	StopResult stop;
	RssResult rss;
};

// The one table of the run, followed by the raw numbers behind it.
QString formatReport(const BenchOptions &options, const BenchResults &results, const QStringList &raw);
