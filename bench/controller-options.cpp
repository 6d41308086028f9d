// SPDX-License-Identifier: GPL-2.0-or-later
#include "controller-options.hpp"

#include "command-line.hpp"

#include <QCommandLineParser>

#include <vector>

namespace {

void makeQuick(ControllerOptions *options)
{
	options->quick = true;
	options->passes = 100;
	options->tracedPasses = 20;
	options->intervalMs = 50;
	options->warmUpSeconds = 1;
}

struct CountOption {
	QString name;
	QString description;
	int ControllerOptions::*field;
};

// The counts, each a whole number of at least 1. The defaults in the
// descriptions are the full run's; --quick lowers some of them.
const std::vector<CountOption> &countOptions()
{
	static const std::vector<CountOption> options = {
		{QStringLiteral("passes"), QStringLiteral("Timed passes per figure (default 1000, quick 100)."),
		 &ControllerOptions::passes},
		{QStringLiteral("traced-passes"),
		 QStringLiteral("Further passes under strace, counting system calls (default 200, quick 20)."),
		 &ControllerOptions::tracedPasses},
		{QStringLiteral("interval-ms"), QStringLiteral("Period of the passes (default 100, quick 50)."),
		 &ControllerOptions::intervalMs},
		{QStringLiteral("sources"),
		 QStringLiteral("Colour sources in the host, all selected in figure 1 (default 200)."),
		 &ControllerOptions::sources},
		{QStringLiteral("clips"), QStringLiteral("Clips recording in figure 2 (default 20)."),
		 &ControllerOptions::clips},
	};
	return options;
}

// The parser knows every option; its help is the usage.
void describe(QCommandLineParser *parser)
{
	parser->setApplicationDescription(
		QStringLiteral("Times the dock's periodic pass on the user-interface thread and counts its "
			       "file-system calls; the defaults are the full measurement."));
	// Not addHelpOption(): the --help-all it adds lists Qt's own options only
	// through process(), which exits the program.
	parser->addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help.")});
	parser->addOption(
		{QStringLiteral("quick"), QStringLiteral("100 passes per figure, to try the benchmark out.")});
	for (const CountOption &count : countOptions())
		parser->addOption({count.name, count.description, QStringLiteral("N")});
}

} // namespace

QString controllerUsage()
{
	QCommandLineParser parser;
	describe(&parser);
	return parser.helpText();
}

bool parseControllerOptions(const QStringList &arguments, ControllerOptions *options, bool *help, QString *error)
{
	QCommandLineParser parser;
	describe(&parser);
	if (!parseBenchCommandLine(parser, arguments, help, error))
		return false;
	if (*help)
		return true;
	// --quick sets the short defaults first, so that explicit values win over it.
	if (parser.isSet(QStringLiteral("quick")))
		makeQuick(options);
	for (const CountOption &count : countOptions()) {
		if (!parser.isSet(count.name))
			continue;
		bool ok = false;
		const int value = parser.value(count.name).toInt(&ok);
		if (!ok || value < 1) {
			*error = QStringLiteral("--%1 needs a whole number of at least 1, not '%2'.")
					 .arg(count.name, parser.value(count.name));
			return false;
		}
		options->*count.field = value;
	}
	if (options->clips > options->sources) {
		*error = QStringLiteral("--clips (%1) cannot exceed --sources (%2).")
				 .arg(options->clips)
				 .arg(options->sources);
		return false;
	}
	return true;
}
