// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmarks' command lines: what each option sets, --quick's short
// defaults under explicit values, the help, and the errors for unknown
// options and bad values.
#include "bench-options.hpp"
#include "controller-options.hpp"

#include <QTest>

namespace {

// Every field, so that a row shows all an option changes and all it leaves.
QString describe(const ControllerOptions &options)
{
	// Each row's expected text must match this layout character for character, so a field added
	// here has to be added to the baseline and to every row that spells out its result. The flag
	// prints as 0 or 1.
	return QStringLiteral("quick=%1 passes=%2 traced=%3 interval=%4 sources=%5 clips=%6 warm-up=%7")
		.arg(options.quick)
		.arg(options.passes)
		.arg(options.tracedPasses)
		.arg(options.intervalMs)
		.arg(options.sources)
		.arg(options.clips)
		.arg(options.warmUpSeconds);
}

QString describe(const BenchOptions &options)
{
	// The four run letters sit side by side in fixed places, with a dash for a phase that is off,
	// so cpu and rss alone give c--r. Seconds may be fractional and print in their shortest form:
	// 15 stays 15 and 2.5 stays 2.5.
	return QStringLiteral("quick=%1 rounds=%2 windows=%3+%4 capacity=%5+%6 stop=%7 rss=%8+%9/%10 scene=%11 "
			      "audio=%12 run=%13%14%15%16 clips=%17/%18")
		.arg(options.quick)
		.arg(options.rounds)
		.arg(options.warmUpSeconds)
		.arg(options.windowSeconds)
		.arg(options.capacityWarmUpSeconds)
		.arg(options.capacityWindowSeconds)
		.arg(options.stopRecordSeconds)
		.arg(options.rssWarmUpSeconds)
		.arg(options.rssSeconds)
		.arg(options.rssSampleSeconds)
		.arg(options.rssScene)
		.arg(audioModeName(options.audioMode))
		.arg(options.runCpu ? "c" : "-")
		.arg(options.runCapacity ? "a" : "-")
		.arg(options.runStop ? "s" : "-")
		.arg(options.runRss ? "r" : "-")
		.arg(options.maxClips)
		.arg(options.stopClips);
}

// What the parse gives: the options, "help", or "error: " and the message.
template <typename Options, typename Parse> QString outcome(const QStringList &arguments, Parse parse)
{
	// Fresh options for each row, so no row sees values that an earlier one set.
	Options options;
	bool help = false;
	QString error;
	// The first entry fills the program name's place, as in argv. When the parse fails, only the
	// message is returned and whatever was already stored in the options is ignored.
	if (!parse(QStringList{QStringLiteral("bench")} + arguments, &options, &help, &error))
		return QStringLiteral("error: ") + error;
	// Help hides the options, so a row that combines it with other arguments shows only that the
	// parse succeeded and asked for help. The type of the options picks the describe overload.
	return help ? QStringLiteral("help") : describe(options);
}

} // namespace

// Qt Test runs each test slot once for each row of the slot with the same name plus _data, so the
// names must stay paired.
class TestBenchOptions : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void controllerOptions_data();
	void controllerOptions();
	void recordingOptions_data();
	void recordingOptions();
};

void TestBenchOptions::controllerOptions_data()
{
	QTest::addColumn<QStringList>("arguments");
	// The outcome, or for an error the start of it.
	QTest::addColumn<QString>("expected");
	const QString full =
		QStringLiteral("quick=0 passes=1000 traced=200 interval=100 sources=200 clips=20 warm-up=3");
	QTest::newRow("no options: the full run") << QStringList() << full;
	QTest::newRow("--quick") << QStringList{"--quick"}
				 << "quick=1 passes=100 traced=20 interval=50 sources=200 clips=20 warm-up=1";
	// The explicit 7 and 3 replace the quick 100 and 20, while the interval and warm-up, which are
	// not given, still drop to 50 and 1. The row also covers both ways to write a value, after a
	// space and after an equals sign.
	QTest::newRow("a value before --quick wins over it")
		<< QStringList{"--passes", "7", "--quick", "--traced-passes=3"}
		<< "quick=1 passes=7 traced=3 interval=50 sources=200 clips=20 warm-up=1";
	// Five clips of five sources is the largest count allowed; one more clip would be an error.
	QTest::newRow("every count") << QStringList{"--passes",  "2", "--traced-passes", "3", "--interval-ms", "4",
						    "--sources", "5", "--clips",         "5"}
				     << "quick=0 passes=2 traced=3 interval=4 sources=5 clips=5 warm-up=3";
	QTest::newRow("the last of a repeated option")
		<< QStringList{"--clips", "3", "--clips", "4"} << QString(full).replace("clips=20", "clips=4");
	QTest::newRow("--help") << QStringList{"--passes", "9", "--help"} << "help";
	QTest::newRow("-h") << QStringList{"-h"} << "help";
	QTest::newRow("zero") << QStringList{"--passes", "0"}
			      << "error: --passes needs a whole number of at least 1, not '0'.";
	QTest::newRow("negative") << QStringList{"--interval-ms=-5"}
				  << "error: --interval-ms needs a whole number of at least 1, not '-5'.";
	QTest::newRow("not whole") << QStringList{"--sources", "2.5"}
				   << "error: --sources needs a whole number of at least 1, not '2.5'.";
	QTest::newRow("no value") << QStringList{"--clips"} << "error: Missing value after '--clips'.";
	// Each number is valid by itself; only the comparison of the two fails.
	QTest::newRow("more clips than sources") << QStringList{"--sources", "10", "--clips", "11"}
						 << "error: --clips (11) cannot exceed --sources (10).";
	// The misspelling is intended. The message gives the name without its dashes, and the valid
	// option before it does not save the parse.
	QTest::newRow("unknown option") << QStringList{"--quick", "--passses", "5"}
					<< "error: Unknown option 'passses'.";
	QTest::newRow("a value without an option")
		<< QStringList{"--quick", "500"} << "error: Unexpected argument '500'.";
	QTest::newRow("a flag given a value")
		<< QStringList{"--quick=yes"} << "error: Unexpected value after '--quick'.";
}

void TestBenchOptions::controllerOptions()
{
	QFETCH(QStringList, arguments);
	QFETCH(QString, expected);
	// The whole text is compared, error messages included. The options type has to be named
	// because the arguments do not reveal it.
	QCOMPARE((outcome<ControllerOptions>(arguments, parseControllerOptions)), expected);
}

void TestBenchOptions::recordingOptions_data()
{
	QTest::addColumn<QStringList>("arguments");
	QTest::addColumn<QString>("expected");
	const QString full = QStringLiteral("quick=0 rounds=3 windows=5+15 capacity=3+10 stop=10 rss=30+600/10 scene=1 "
					    "audio=SceneOrSourceAudio run=casr clips=6/8");
	// Against the full run, only the rounds and the times shrink; the clip counts, scene, audio
	// and phases stay the same.
	const QString quick = QStringLiteral("quick=1 rounds=1 windows=2+4 capacity=1+3 stop=3 rss=5+30/5 scene=1 "
					     "audio=SceneOrSourceAudio run=casr clips=6/8");
	QTest::newRow("no options: the full run") << QStringList() << full;
	QTest::newRow("--quick") << QStringList{"--quick"} << quick;
	// One value stands before the flag and two after it, and all three win. The replacements work
	// on a copy, since replace edits the string in place.
	QTest::newRow("values after --quick win over it")
		<< QStringList{"--rss-seconds", "90", "--quick", "--window-seconds", "2.5", "--rounds", "2"}
		<< QString(quick)
			   .replace("rss=5+30", "rss=5+90")
			   .replace("windows=2+4", "windows=2+2.5")
			   .replace("rounds=1", "rounds=2");
	QTest::newRow("clips, memory clip and audio")
		<< QStringList{"--max-clips", "3", "--rss-clip", "source", "--audio", "obs-track1"}
		<< QString(full)
			   .replace("clips=6", "clips=3")
			   .replace("scene=1", "scene=0")
			   .replace("SceneOrSourceAudio", "ObsTrack1");
	// The later scene overrides source, and the audio mode named is the default, so the result
	// equals the full run.
	QTest::newRow("scene and scene-or-source by name")
		<< QStringList{"--rss-clip", "source", "--rss-clip", "scene", "--audio=scene-or-source"} << full;
	// The order in the list does not matter: rss comes first here, yet the letters keep their
	// places.
	QTest::newRow("--only some") << QStringList{"--only", "rss,cpu"} << QString(full).replace("casr", "c--r");
	QTest::newRow("--only one") << QStringList{"--only=stop"} << QString(full).replace("casr", "--s-");
	QTest::newRow("--help") << QStringList{"--only", "cpu", "--help"} << "help";
	// Fractions are accepted for seconds, but not below 1.
	QTest::newRow("seconds below 1") << QStringList{"--rss-seconds", "0.5"}
					 << "error: --rss-seconds needs a number of at least 1, not '0.5'.";
	QTest::newRow("seconds not a number") << QStringList{"--window-seconds", "ten"}
					      << "error: --window-seconds needs a number of at least 1, not 'ten'.";
	QTest::newRow("rounds not whole")
		<< QStringList{"--rounds", "2.5"} << "error: --rounds needs a whole number of at least 1, not '2.5'.";
	QTest::newRow("no clips") << QStringList{"--max-clips", "0"}
				  << "error: --max-clips needs a whole number of at least 1, not '0'.";
	QTest::newRow("an unknown memory clip")
		<< QStringList{"--rss-clip", "group"} << "error: --rss-clip takes one of scene, source, not 'group'.";
	QTest::newRow("an audio mode the option does not offer")
		<< QStringList{"--audio", "silent"}
		<< "error: --audio takes one of scene-or-source, obs-track1, not 'silent'.";
	// One unknown name rejects the whole list, valid cpu included, and the message quotes the
	// argument as it was given.
	QTest::newRow("an unknown phase") << QStringList{"--only", "cpu,disk"}
					  << "error: --only takes a comma-separated list of cpu, capacity, stop, rss, "
					     "not 'cpu,disk'.";
	// The trailing comma leaves an empty second entry, which is an error and is not skipped.
	QTest::newRow("an empty phase") << QStringList{"--only", "cpu,"}
					<< "error: --only takes a comma-separated list of cpu, capacity, stop, rss, "
					   "not 'cpu,'.";
	QTest::newRow("no value") << QStringList{"--only"} << "error: Missing value after '--only'.";
	// A name that merely begins longer options, such as the one for the memory clip, is not
	// accepted as short for them.
	QTest::newRow("unknown option") << QStringList{"--rss", "60"} << "error: Unknown option 'rss'.";
}

void TestBenchOptions::recordingOptions()
{
	QFETCH(QStringList, arguments);
	QFETCH(QString, expected);
	QCOMPARE((outcome<BenchOptions>(arguments, parseBenchOptions)), expected);
}

// The generated main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestBenchOptions)
#include "test-bench-options.moc"
