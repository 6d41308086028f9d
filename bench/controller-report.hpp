// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "controller-options.hpp"
#include "pass-timing.hpp"

#include <QString>
#include <QStringList>

#include <vector>

// The one table of the run, followed by the raw facts behind it.
// `tracerChecked` says whether the tracer proved itself on a known access.
QString formatControllerReport(const ControllerOptions &options, const std::vector<Figure> &figures, bool tracerChecked,
			       const QStringList &raw);
