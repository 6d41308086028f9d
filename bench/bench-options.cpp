// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench-options.hpp"

#include "command-line.hpp"

#include <QCommandLineParser>

namespace {

// Turns the command line into a BenchOptions and produces the usage text from the same option
// table. Parsing goes in layers: the struct's defaults, then the short values set here for a quick
// run, then each option given explicitly. The read helpers leave their target alone when the
// option is absent, which is what lets the layers build on each other. The first bad value stops
// the parse with an error, and options read before it may already have been changed.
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

// Each name is used both to declare its option and to look it up, so the two cannot drift apart.
const QString rssSecondsOption = QStringLiteral("rss-seconds");
const QString windowSecondsOption = QStringLiteral("window-seconds");
const QString roundsOption = QStringLiteral("rounds");
const QString maxClipsOption = QStringLiteral("max-clips");
const QString rssClipOption = QStringLiteral("rss-clip");
const QString audioOption = QStringLiteral("audio");
const QString onlyOption = QStringLiteral("only");

// The order matters here: parseBenchOptions() goes by the index, where 0 is the scene for the clip
// and 1 is OBS's track 1 for the audio.
const QStringList rssClips = {QStringLiteral("scene"), QStringLiteral("source")};
const QStringList audioModes = {QStringLiteral("scene-or-source"), QStringLiteral("obs-track1")};
const QStringList phases = {QStringLiteral("cpu"), QStringLiteral("capacity"), QStringLiteral("stop"),
			    QStringLiteral("rss")};

// The parser knows every option; its help is the usage.
void describe(QCommandLineParser *parser)
{
	parser->setApplicationDescription(
		QStringLiteral("Measures the engine's clips against plain libobs recordings: CPU, capacity, the "
			       "time to finish stopped clips and memory over a long clip; the defaults are the full "
			       "measurement."));
	// Not addHelpOption(): the --help-all it adds lists Qt's own options only
	// through process(), which exits the program.
	parser->addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help.")});
	// An entry with a third string takes a value; `quick` has none and is a plain flag. The
	// defaults named in these texts are typed by hand, so a change in BenchOptions or makeQuick()
	// has to be repeated here: 600 and 30 for the memory clip, for instance.
	parser->addOptions({
		{QStringLiteral("quick"),
		 QStringLiteral("A few seconds per window and a 30 s memory clip, to try the benchmark out.")},
		{rssSecondsOption,
		 QStringLiteral("Length of the memory clip after its warm-up, in seconds (default 600, quick 30)."),
		 QStringLiteral("N")},
		{windowSecondsOption, QStringLiteral("Length of each CPU window, in seconds (default 15, quick 4)."),
		 QStringLiteral("N")},
		{roundsOption, QStringLiteral("CPU rounds; the table shows the median (default 3, quick 1)."),
		 QStringLiteral("N")},
		{maxClipsOption, QStringLiteral("Most simultaneous clips tried (default 6)."), QStringLiteral("N")},
		{rssClipOption, QStringLiteral("What the memory clip records: scene or source (default scene)."),
		 QStringLiteral("CLIP")},
		{audioOption,
		 QStringLiteral("Audio mode of the engine's clips: scene-or-source or obs-track1 (default "
				"scene-or-source)."),
		 QStringLiteral("MODE")},
		{onlyOption, QStringLiteral("Run only these of cpu,capacity,stop,rss, comma-separated (default all)."),
		 QStringLiteral("LIST")},
	});
}

bool readSeconds(const QCommandLineParser &parser, const QString &name, double *value, QString *error)
{
	// An absent option is no error: the value keeps its default or its quick setting.
	if (!parser.isSet(name))
		return true;
	bool ok = false;
	const double number = parser.value(name).toDouble(&ok);
	if (!ok || !(number >= 1)) {
		*error = QStringLiteral("--%1 needs a number of at least 1, not '%2'.").arg(name, parser.value(name));
		return false;
	}
	*value = number;
	return true;
}

bool readCount(const QCommandLineParser &parser, const QString &name, int *value, QString *error)
{
	if (!parser.isSet(name))
		return true;
	bool ok = false;
	// toInt() fails on fractions and on values beyond an int, so "2.5" is refused and not rounded.
	const int number = parser.value(name).toInt(&ok);
	if (!ok || number < 1) {
		*error = QStringLiteral("--%1 needs a whole number of at least 1, not '%2'.")
				 .arg(name, parser.value(name));
		return false;
	}
	*value = number;
	return true;
}

// The choice's index in `choices`; -1 with `error` set for any other value.
int readChoice(const QCommandLineParser &parser, const QString &name, const QStringList &choices, QString *error)
{
	// The match is exact, case included: "Scene" is not "scene".
	const int index = int(choices.indexOf(parser.value(name)));
	if (index < 0)
		*error = QStringLiteral("--%1 takes one of %2, not '%3'.")
				 .arg(name, choices.join(QStringLiteral(", ")), parser.value(name));
	return index;
}

bool readPhases(const QCommandLineParser &parser, BenchOptions *options, QString *error)
{
	if (!parser.isSet(onlyOption))
		return true;
	// Empty parts are kept, so "cpu," yields an empty name and is refused by the check below.
	const QStringList chosen = parser.value(onlyOption).split(QLatin1Char(','));
	for (const QString &phase : chosen) {
		if (!phases.contains(phase)) {
			*error = QStringLiteral("--only takes a comma-separated list of %1, not '%2'.")
					 .arg(phases.join(QStringLiteral(", ")), parser.value(onlyOption));
			return false;
		}
	}
	// All names are known by now, and every flag is assigned, so a phase left out of the list is
	// switched off: "cpu,rss" runs these two and neither capacity nor stop. A repeated name
	// changes nothing.
	options->runCpu = chosen.contains(QStringLiteral("cpu"));
	options->runCapacity = chosen.contains(QStringLiteral("capacity"));
	options->runStop = chosen.contains(QStringLiteral("stop"));
	options->runRss = chosen.contains(QStringLiteral("rss"));
	return true;
}

} // namespace

QString benchUsage()
{
	// A fresh parser is enough, because the help depends only on the declared options and not on
	// any arguments.
	QCommandLineParser parser;
	describe(&parser);
	return parser.helpText();
}

QString audioModeName(AudioMode mode)
{
	// Without a default label, compilers can warn when a new mode is missing here. The empty
	// string below is for a value outside the enumeration.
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
	QCommandLineParser parser;
	describe(&parser);
	if (!parseBenchCommandLine(parser, arguments, help, error))
		return false;
	// A request for help ends the parse before any option value is read, so `options` stays as it
	// was.
	if (*help)
		return true;
	// --quick sets the short defaults first, so that explicit values win over it.
	if (parser.isSet(QStringLiteral("quick")))
		makeQuick(options);
	// The chain stops at the first failure, so `error` describes that one. With `--quick --rounds
	// 5`, rounds goes from 3 to 1 to 5 while the window stays at the quick 4 s.
	if (!readSeconds(parser, rssSecondsOption, &options->rssSeconds, error) ||
	    !readSeconds(parser, windowSecondsOption, &options->windowSeconds, error) ||
	    !readCount(parser, roundsOption, &options->rounds, error) ||
	    !readCount(parser, maxClipsOption, &options->maxClips, error) || !readPhases(parser, options, error))
		return false;
	if (parser.isSet(rssClipOption)) {
		const int clip = readChoice(parser, rssClipOption, rssClips, error);
		if (clip < 0)
			return false;
		options->rssScene = clip == 0;
	}
	if (parser.isSet(audioOption)) {
		const int mode = readChoice(parser, audioOption, audioModes, error);
		if (mode < 0)
			return false;
		// Only two modes can be chosen on the command line; Silent has no name in the list.
		options->audioMode = mode == 1 ? AudioMode::ObsTrack1 : AudioMode::SceneOrSourceAudio;
	}
	return true;
}
