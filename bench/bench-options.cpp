// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench-options.hpp"

namespace {

void makeQuick(BenchOptions *options)
{
	options->quick = true;
	options->rounds = 1;
	options->warmUpSeconds = 2;
	options->windowSeconds = 4;
	options->capacityWarmUpSeconds = 1;
	options->capacityWindowSeconds = 3;
	options->stopRecordSeconds = 3;
	options->rssWarmUpSeconds = 5;
	options->rssSeconds = 30;
	options->rssSampleSeconds = 5;
}

bool readNumber(const QStringList &arguments, qsizetype *index, double minimum, double *value, QString *error)
{
	const QString name = arguments[*index];
	if (*index + 1 >= arguments.size()) {
		*error = QStringLiteral("%1 needs a value").arg(name);
		return false;
	}
	bool ok = false;
	const double number = arguments[++*index].toDouble(&ok);
	if (!ok || number < minimum) {
		*error = QStringLiteral("%1 needs a number of at least %2").arg(name).arg(minimum);
		return false;
	}
	*value = number;
	return true;
}

bool readChoice(const QStringList &arguments, qsizetype *index, const QStringList &choices, QString *value,
		QString *error)
{
	const QString name = arguments[*index];
	if (*index + 1 >= arguments.size() || !choices.contains(arguments[*index + 1])) {
		*error = QStringLiteral("%1 takes one of: %2").arg(name, choices.join(QStringLiteral(", ")));
		return false;
	}
	*value = arguments[++*index];
	return true;
}

bool readPhases(const QStringList &arguments, qsizetype *index, BenchOptions *options, QString *error)
{
	const QStringList known = {QStringLiteral("cpu"), QStringLiteral("capacity"), QStringLiteral("stop"),
				   QStringLiteral("rss")};
	const QStringList phases =
		*index + 1 < arguments.size() ? arguments[*index + 1].split(QLatin1Char(',')) : QStringList();
	for (const QString &phase : phases) {
		if (!known.contains(phase)) {
			*error = QStringLiteral("--only takes a comma-separated list of: %1")
					 .arg(known.join(QStringLiteral(", ")));
			return false;
		}
	}
	if (phases.isEmpty()) {
		*error = QStringLiteral("--only needs a value");
		return false;
	}
	++*index;
	options->runCpu = phases.contains(QStringLiteral("cpu"));
	options->runCapacity = phases.contains(QStringLiteral("capacity"));
	options->runStop = phases.contains(QStringLiteral("stop"));
	options->runRss = phases.contains(QStringLiteral("rss"));
	return true;
}

} // namespace

QString benchUsage()
{
	return QStringLiteral(
		"usage: bench-recording [options]\n"
		"  --quick           a few seconds per window and a 30 s memory clip, to try the benchmark out\n"
		"  --rss-seconds N   length of the memory clip after its warm-up (default 600)\n"
		"  --window-seconds N  length of each CPU window (default 15)\n"
		"  --rounds N        CPU rounds; the table shows the median (default 3)\n"
		"  --max-clips N     most simultaneous clips tried (default 6)\n"
		"  --rss-clip scene|source  what the memory clip records (default scene)\n"
		"  --audio scene-or-source|obs-track1  audio mode of the engine's clips (default scene-or-source)\n"
		"  --only LIST       run only these of cpu,capacity,stop,rss (default all)\n");
}

QString audioModeName(AudioMode mode)
{
	switch (mode) {
	case AudioMode::SceneOrSourceAudio:
		return QStringLiteral("SceneOrSourceAudio");
	case AudioMode::Silent:
		return QStringLiteral("Silent");
	case AudioMode::ObsTrack1:
		return QStringLiteral("ObsTrack1");
	}
	return QString();
}

bool parseBenchOptions(const QStringList &arguments, BenchOptions *options, bool *help, QString *error)
{
	*help = false;
	// --quick sets the short defaults first, so that explicit values win over it.
	if (arguments.contains(QStringLiteral("--quick")))
		makeQuick(options);
	for (qsizetype i = 1; i < arguments.size(); i++) {
		const QString &argument = arguments[i];
		double number = 0;
		QString choice;
		if (argument == QStringLiteral("--quick"))
			continue;
		if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
			*help = true;
		} else if (argument == QStringLiteral("--rss-seconds")) {
			if (!readNumber(arguments, &i, 1, &options->rssSeconds, error))
				return false;
		} else if (argument == QStringLiteral("--window-seconds")) {
			if (!readNumber(arguments, &i, 1, &options->windowSeconds, error))
				return false;
		} else if (argument == QStringLiteral("--rounds")) {
			if (!readNumber(arguments, &i, 1, &number, error))
				return false;
			options->rounds = int(number);
		} else if (argument == QStringLiteral("--max-clips")) {
			if (!readNumber(arguments, &i, 1, &number, error))
				return false;
			options->maxClips = int(number);
		} else if (argument == QStringLiteral("--rss-clip")) {
			if (!readChoice(arguments, &i, {QStringLiteral("scene"), QStringLiteral("source")}, &choice,
					error))
				return false;
			options->rssScene = choice == QStringLiteral("scene");
		} else if (argument == QStringLiteral("--audio")) {
			if (!readChoice(arguments, &i,
					{QStringLiteral("scene-or-source"), QStringLiteral("obs-track1")}, &choice,
					error))
				return false;
			options->audioMode = choice == QStringLiteral("obs-track1") ? AudioMode::ObsTrack1
										    : AudioMode::SceneOrSourceAudio;
		} else if (argument == QStringLiteral("--only")) {
			if (!readPhases(arguments, &i, options, error))
				return false;
		} else {
			*error = QStringLiteral("unknown option %1").arg(argument);
			return false;
		}
	}
	return true;
}
