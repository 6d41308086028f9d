// SPDX-License-Identifier: GPL-2.0-or-later
#include "controller-options.hpp"

namespace {

void makeQuick(ControllerOptions *options)
{
	options->quick = true;
	options->passes = 100;
	options->tracedPasses = 20;
	options->intervalMs = 50;
	options->warmUpSeconds = 1;
}

bool readCount(const QStringList &arguments, qsizetype *index, int minimum, int *value, QString *error)
{
	const QString name = arguments[*index];
	bool ok = false;
	const int number = *index + 1 < arguments.size() ? arguments[*index + 1].toInt(&ok) : 0;
	if (!ok || number < minimum) {
		*error = QStringLiteral("%1 needs a whole number of at least %2").arg(name).arg(minimum);
		return false;
	}
	++*index;
	*value = number;
	return true;
}

} // namespace

QString controllerUsage()
{
	return QStringLiteral(
		"usage: bench-controller [options]\n"
		"  --quick             100 passes per figure, to try the benchmark out\n"
		"  --passes N          timed passes per figure (default 1000)\n"
		"  --traced-passes N   further passes under the system-call tracer (default 200)\n"
		"  --interval-ms N     period of the passes (default 100)\n"
		"  --sources N         colour sources in the host, all selected in figure 1 (default 200)\n"
		"  --clips N           clips recording in figure 2 (default 20)\n");
}

bool parseControllerOptions(const QStringList &arguments, ControllerOptions *options, bool *help, QString *error)
{
	*help = false;
	// --quick sets the short defaults first, so that explicit values win over it.
	if (arguments.contains(QStringLiteral("--quick")))
		makeQuick(options);
	const std::pair<QString, int *> counts[] = {
		{QStringLiteral("--passes"), &options->passes},
		{QStringLiteral("--traced-passes"), &options->tracedPasses},
		{QStringLiteral("--interval-ms"), &options->intervalMs},
		{QStringLiteral("--sources"), &options->sources},
		{QStringLiteral("--clips"), &options->clips},
	};
	for (qsizetype i = 1; i < arguments.size(); i++) {
		const QString &argument = arguments[i];
		if (argument == QStringLiteral("--quick"))
			continue;
		if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
			*help = true;
			continue;
		}
		const auto found = std::find_if(std::begin(counts), std::end(counts),
						[&argument](const auto &count) { return count.first == argument; });
		if (found == std::end(counts)) {
			*error = QStringLiteral("unknown option %1").arg(argument);
			return false;
		}
		if (!readCount(arguments, &i, 1, found->second, error))
			return false;
	}
	if (options->clips > options->sources) {
		*error = QStringLiteral("--clips cannot exceed --sources");
		return false;
	}
	return true;
}
