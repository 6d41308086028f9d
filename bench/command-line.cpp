// SPDX-License-Identifier: GPL-2.0-or-later
#include "command-line.hpp"

#include <QCommandLineParser>

// Parses the arguments, then refuses the first positional one; `help` is read last, so it stays
// false on failure, and `parser` must already define that option.
bool parseBenchCommandLine(QCommandLineParser &parser, const QStringList &arguments, bool *help, QString *error)
{
	*help = false;
	if (!parser.parse(arguments)) {
		*error = parser.errorText();
		return false;
	}
	if (!parser.positionalArguments().isEmpty()) {
		*error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
		return false;
	}
	*help = parser.isSet(QStringLiteral("help"));
	return true;
}
