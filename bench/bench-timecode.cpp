// SPDX-License-Identifier: GPL-2.0-or-later
// What the start timecode costs a stopped take: stop to saved for several
// long clips, with and without the timecode step, side by side in one run.
// The clips are real files of OBS's writer's layout (FFmpeg's MP4 and
// Matroska muxers, index at the end, or fragmented with the index first,
// whose step copies the whole file), copied fresh before each measurement
// so that, as after a real stop, their pages are still waiting for the disk:
// the step's sync has to write them, and that is most of what it costs.
// Each clip's step runs on a thread of its own and the moves and manifests
// follow on this thread, as the controller does it.
#include "command-line.hpp"
#include "files/no-replace-move.hpp"
#include "files/start-timecode.hpp"
#include "files/take-manifest.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct TimecodeBenchOptions {
	int clips = 8;
	double minutes = 10;
	int rounds = 2;
	int kbps = 2500;
	QStringList types = {QStringLiteral("mkv"), QStringLiteral("mp4")};
};

bool parseOptions(const QStringList &arguments, TimecodeBenchOptions *options, bool *help, QString *error)
{
	QCommandLineParser parser;
	parser.setApplicationDescription(
		QStringLiteral("Stop to saved of long clips with and without their timecode."));
	parser.addHelpOption();
	const QCommandLineOption clips(QStringLiteral("clips"), QStringLiteral("Clips per take (8)."),
				       QStringLiteral("n"));
	const QCommandLineOption minutes(QStringLiteral("minutes"), QStringLiteral("Length of each clip (10)."),
					 QStringLiteral("minutes"));
	const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Takes per variant (2)."),
					QStringLiteral("n"));
	const QCommandLineOption kbps(QStringLiteral("kbps"), QStringLiteral("Video bitrate of the clips (2500)."),
				      QStringLiteral("kbit/s"));
	const QCommandLineOption types(QStringLiteral("types"),
				       QStringLiteral("File types, of mkv, mp4, mov, mp4_fragmented, mov_fragmented "
						      "(mkv,mp4)."),
				       QStringLiteral("list"));
	parser.addOptions({clips, minutes, rounds, kbps, types});
	if (!parseBenchCommandLine(parser, arguments, help, error))
		return false;
	bool ok = true;
	const auto number = [&](const QCommandLineOption &option, double fallback, double least) {
		if (!parser.isSet(option))
			return fallback;
		bool valid = false;
		const double value = parser.value(option).toDouble(&valid);
		ok = ok && valid && value >= least;
		return value;
	};
	options->clips = int(number(clips, options->clips, 1));
	options->minutes = number(minutes, options->minutes, 0.1);
	options->rounds = int(number(rounds, options->rounds, 1));
	options->kbps = int(number(kbps, options->kbps, 100));
	if (parser.isSet(types))
		options->types = parser.value(types).split(QLatin1Char(','));
	static const QStringList known = {QStringLiteral("mkv"), QStringLiteral("mp4"), QStringLiteral("mov"),
					  QStringLiteral("mp4_fragmented"), QStringLiteral("mov_fragmented")};
	for (const QString &type : options->types)
		ok = ok && known.contains(type);
	if (!ok)
		*error = QStringLiteral("A value is out of range.");
	return ok;
}

// The file name's extension of a type the options name.
QString extensionOf(const QString &type)
{
	return type.section(QLatin1Char('_'), 0, 0);
}

bool isFragmented(const QString &type)
{
	return type.endsWith(QLatin1String("_fragmented"));
}

bool runFfmpeg(const QStringList &arguments, QString *error)
{
	QProcess ffmpeg;
	ffmpeg.start(QStringLiteral("ffmpeg"),
		     QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
	if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
		*error = QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(ffmpeg.readAllStandardError());
		return false;
	}
	return true;
}

// A clip as an ISO records it (H.264 with a key frame every two seconds and
// no B-frames, AAC), moving noise so that the bitrate holds: ten seconds
// encoded, then repeated to the length asked without encoding again.
bool makeClip(const QString &folder, const QString &type, const TimecodeBenchOptions &options, QString *path,
	      QString *error)
{
	const QString piece = folder + QStringLiteral("/piece.mkv");
	if (!QFile::exists(piece) && !runFfmpeg({QStringLiteral("-f"),
						 QStringLiteral("lavfi"),
						 QStringLiteral("-i"),
						 QStringLiteral("testsrc2=size=640x360:rate=30,noise=alls=30:allf=t"),
						 QStringLiteral("-f"),
						 QStringLiteral("lavfi"),
						 QStringLiteral("-i"),
						 QStringLiteral("sine=frequency=440:sample_rate=48000"),
						 QStringLiteral("-t"),
						 QStringLiteral("10"),
						 QStringLiteral("-c:v"),
						 QStringLiteral("libx264"),
						 QStringLiteral("-preset"),
						 QStringLiteral("ultrafast"),
						 QStringLiteral("-b:v"),
						 QStringLiteral("%1k").arg(options.kbps),
						 QStringLiteral("-bf"),
						 QStringLiteral("0"),
						 QStringLiteral("-g"),
						 QStringLiteral("60"),
						 QStringLiteral("-pix_fmt"),
						 QStringLiteral("yuv420p"),
						 QStringLiteral("-c:a"),
						 QStringLiteral("aac"),
						 QStringLiteral("-b:a"),
						 QStringLiteral("160k"),
						 piece},
						error))
		return false;
	*path = folder + QStringLiteral("/clip.") + extensionOf(type);
	// As OBS's ffmpeg writer fragments it (file-types.cpp).
	const QStringList fragmenting = isFragmented(type)
						? QStringList{QStringLiteral("-movflags"),
							      QStringLiteral("frag_keyframe+empty_moov+delay_moov")}
						: QStringList();
	return runFfmpeg(QStringList{QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"), piece,
				     QStringLiteral("-t"), QString::number(options.minutes * 60), QStringLiteral("-c"),
				     QStringLiteral("copy")} +
				 fragmenting + QStringList{*path},
			 error);
}

struct StepResult {
	bool done = false;
	QString error;
};

bool addTimecode(const QString &path, const QString &type, QString *error)
{
	// 10:00:00:00 at 30 fps.
	constexpr int64_t frameOfDay = 10 * 3600 * 30;
	const FrameRate rate{30, 1};
	if (type == QLatin1String("mkv"))
		return addMatroskaTimecode(path, frameOfDay, rate, error);
	return addStartTimecode(
		path, extensionOf(type) == QLatin1String("mov") ? TimecodeFlavour::QuickTime : TimecodeFlavour::Mp4,
		frameOfDay, rate, error);
}

// Written the way a writer writes, not cloned or copied inside the file
// system, so that the copy's pages wait for the disk as a writer's do.
bool writeCopy(const QString &from, const QString &to)
{
	QFile source(from);
	QFile target(to);
	if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
		return false;
	QByteArray block(1 << 20, Qt::Uninitialized);
	for (;;) {
		const qint64 read = source.read(block.data(), block.size());
		if (read < 0)
			return false;
		if (read == 0)
			return target.flush();
		if (target.write(block.constData(), read) != read)
			return false;
	}
}

// The start timecode ffprobe reads from the file, so that the table shows
// the step did its work.
QString probedTimecode(const QString &path)
{
	QProcess probe;
	probe.start(QStringLiteral("ffprobe"),
		    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
		     QStringLiteral("format_tags=timecode:stream_tags=timecode"), QStringLiteral("-of"),
		     QStringLiteral("default=nw=1:nk=1"), path});
	probe.waitForFinished(-1);
	const QStringList lines =
		QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
	return lines.isEmpty() ? QStringLiteral("none") : lines.constFirst().trimmed();
}

// One take's stop to saved, in milliseconds; negative with `error` set.
double finishTake(const QString &original, const QString &type, int clips, bool withTimecode, const QString &folder,
		  QString *timecode, QString *error)
{
	QDir(folder).removeRecursively();
	QDir().mkpath(folder);
	std::vector<QString> working;
	for (int clip = 0; clip < clips; clip++) {
		const QString workingFolder = QStringLiteral("%1/.working-%2").arg(folder).arg(clip);
		QDir().mkpath(workingFolder);
		working.push_back(QStringLiteral("%1/clip.%2").arg(workingFolder, extensionOf(type)));
		if (!writeCopy(original, working.back())) {
			*error = QStringLiteral("Could not copy the clip.");
			return -1;
		}
	}

	QElapsedTimer wall;
	wall.start();
	std::vector<std::unique_ptr<StepResult>> results;
	std::vector<std::thread> steps;
	for (const QString &path : working) {
		results.push_back(std::make_unique<StepResult>());
		StepResult *result = results.back().get();
		if (withTimecode)
			steps.emplace_back(
				[result, path, type]() { result->done = addTimecode(path, type, &result->error); });
		else
			result->done = true;
	}
	for (std::thread &step : steps)
		step.join();
	for (int clip = 0; clip < clips; clip++) {
		if (!results[clip]->done) {
			*error = results[clip]->error;
			return -1;
		}
		TakeManifest manifest;
		manifest.finalPath = QStringLiteral("%1/Camera %2.%3").arg(folder).arg(clip + 1).arg(extensionOf(type));
		manifest.baseName = QStringLiteral("Camera %1").arg(clip + 1);
		if (moveWithoutReplacing(working[clip], manifest.finalPath, error) != MoveResult::Moved)
			return -1;
		manifest.outcome = TakeOutcome::Saved;
		writeTakeManifest(QFileInfo(working[clip]).path(), manifest);
	}
	const double milliseconds = double(wall.nsecsElapsed()) / 1e6;
	// What one take left waiting for the disk does not slow the next.
	::sync();
	*timecode = probedTimecode(QStringLiteral("%1/Camera 1.%2").arg(folder, extensionOf(type)));
	return milliseconds;
}

double median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	const size_t middle = values.size() / 2;
	return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int run(const TimecodeBenchOptions &options)
{
	QTemporaryDir scratch(QDir::currentPath() + QStringLiteral("/bench-timecode-XXXXXX"));
	if (!scratch.isValid()) {
		fprintf(stderr, "bench-timecode: no scratch folder\n");
		return 1;
	}
	printf("# %d clips of %.1f min at %d kbit/s video, %d takes per variant, alternating\n", options.clips,
	       options.minutes, options.kbps, options.rounds);
	printf("%-14s %10s %12s %12s %8s  %s\n", "type", "clip MB", "without ms", "with ms", "ratio",
	       "timecode read back");
	for (const QString &type : options.types) {
		QString clip;
		QString error;
		fprintf(stderr, "bench-timecode: making a %.1f-minute %s clip\n", options.minutes, qPrintable(type));
		if (!makeClip(scratch.path(), type, options, &clip, &error)) {
			fprintf(stderr, "bench-timecode: %s\n", qPrintable(error));
			return 1;
		}
		::sync();
		std::vector<double> without;
		std::vector<double> with;
		QString timecode;
		for (int round = 0; round < options.rounds; round++) {
			for (int turn = 0; turn < 2; turn++) {
				const bool withTimecode = (round + turn) % 2 == 1;
				QString found;
				const double ms = finishTake(clip, type, options.clips, withTimecode,
							     scratch.filePath(QStringLiteral("take")), &found, &error);
				if (withTimecode)
					timecode = found;
				if (ms < 0) {
					fprintf(stderr, "bench-timecode: %s\n", qPrintable(error));
					return 1;
				}
				(withTimecode ? with : without).push_back(ms);
				fprintf(stderr, "bench-timecode: %s %s: %.0f ms\n", qPrintable(type),
					withTimecode ? "with" : "without", ms);
			}
		}
		const double withoutMs = median(without);
		const double withMs = median(with);
		printf("%-14s %10.1f %12.0f %12.0f %8.2f  %s\n", qPrintable(type), double(QFileInfo(clip).size()) / 1e6,
		       withoutMs, withMs, withoutMs > 0 ? withMs / withoutMs : 0.0, qPrintable(timecode));
		fflush(stdout);
		QFile::remove(clip);
	}
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	TimecodeBenchOptions options;
	bool help = false;
	QString error;
	if (!parseOptions(QCoreApplication::arguments(), &options, &help, &error)) {
		fprintf(stderr, "bench-timecode: %s\n", qPrintable(error));
		return 2;
	}
	if (help) {
		printf("Usage: bench-timecode [--clips N] [--minutes M] [--rounds N] [--kbps K] [--types "
		       "mkv,mp4,mov,mp4_fragmented,mov_fragmented]\n");
		return 0;
	}
	return run(options);
}
