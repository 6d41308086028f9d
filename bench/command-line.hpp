// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

// What both benchmarks do before reading their own options: parses
// `arguments` with the options `parser` describes; false with `error` on a
// parse error or a stray argument. `*help` says whether --help was given.
bool parseBenchCommandLine(QCommandLineParser &parser, const QStringList &arguments, bool *help, QString *error);
