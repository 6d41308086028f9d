// SPDX-License-Identifier: GPL-2.0-or-later
// The take's timeline checked against what was really recorded: a take of
// two solid-colour scenes with OBS's own recording, the program cut from
// one to the other, and the cut found again in OBS's file.

// Before libobs: its SIMD emulation redefines intrinsics that the timeline
// library's maths headers include again.
#include <opentimelineio/clip.h>
#include <opentimelineio/externalReference.h>
#include <opentimelineio/timeline.h>
#include <opentimelineio/track.h>

#include "dock-steps.hpp"
#include "run-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"

#include <obs-frontend-api.h>
#include <obs.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <memory>
#include <optional>

namespace otio = opentimelineio::OPENTIMELINEIO_VERSION;

namespace {

using TimelineRef = otio::SerializableObject::Retainer<otio::Timeline>;

struct PlacedFile {
	QString path;
	// Where the clip starts on its track and how long it is, in frames.
	int64_t start = 0;
	int64_t frames = 0;
};

QString localPath(const otio::Clip *clip)
{
	const auto *media = dynamic_cast<const otio::ExternalReference *>(clip->media_reference());
	return media ? QUrl(QString::fromStdString(media->target_url())).toLocalFile() : QString();
}

const otio::Track *videoTrack(const otio::Timeline &timeline, const QString &name)
{
	for (const otio::Track *track : timeline.video_tracks()) {
		if (QString::fromStdString(track->name()) == name)
			return track;
	}
	return nullptr;
}

// The track's clips in order, where they sit on it.
std::vector<PlacedFile> clipsOn(const otio::Track *track)
{
	std::vector<PlacedFile> placed;
	if (!track)
		return placed;
	for (int index = 0; index < int(track->children().size()); index++) {
		const auto *clip = dynamic_cast<const otio::Clip *>(track->children()[size_t(index)].value);
		if (!clip)
			continue;
		otio::ErrorStatus status;
		const otio::TimeRange range = track->range_of_child_at_index(index, &status);
		placed.push_back({localPath(clip), int64_t(std::llround(range.start_time().value())),
				  int64_t(std::llround(range.duration().value()))});
	}
	return placed;
}

// The presentation times of a file's video frames, in seconds.
std::vector<double> videoFrameTimes(const QString &path)
{
	QProcess ffprobe;
	ffprobe.start(QStringLiteral("ffprobe"),
		      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
		       QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"),
		       QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
	std::vector<double> times;
	if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
		return times;
	for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n')) {
		bool ok = false;
		const double time = line.trimmed().toDouble(&ok);
		if (ok)
			times.push_back(time);
	}
	std::sort(times.begin(), times.end());
	return times;
}

// The file's length in frames at `fps`, from its first frame to its last.
int64_t videoFrames(const QString &path, double fps)
{
	const std::vector<double> times = videoFrameTimes(path);
	return times.empty() ? -1 : std::llround((times.back() - times.front()) * fps) + 1;
}

struct ColourChanges {
	// Frames into the file: the first blue one, and the first after it
	// that is no longer pure blue (a dissolve back to red begins).
	std::optional<int64_t> firstBlue;
	std::optional<int64_t> blueEnds;
};

// Each frame shrunk to a few pixels, its mean chroma read by ffmpeg's
// showinfo: blue has much more Cb than Cr, red the other way round.
ColourChanges colourChanges(const QString &path, double fps)
{
	QProcess ffmpeg;
	ffmpeg.start(QStringLiteral("ffmpeg"),
		     {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-i"), path,
		      QStringLiteral("-an"), QStringLiteral("-vf"), QStringLiteral("scale=8:8,showinfo"),
		      QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
	ColourChanges changes;
	if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
		return changes;
	static const QRegularExpression frame(
		QStringLiteral("pts_time:\\s*([-0-9.]+).*mean:\\[(\\d+) (\\d+) (\\d+)\\]"));
	std::optional<double> firstTime;
	std::optional<int> blueCr;
	for (const QString &line : QString::fromUtf8(ffmpeg.readAllStandardError()).split(QLatin1Char('\n'))) {
		const QRegularExpressionMatch match = frame.match(line);
		if (!match.hasMatch())
			continue;
		const double time = match.captured(1).toDouble();
		if (!firstTime)
			firstTime = time;
		const int64_t index = std::llround((time - *firstTime) * fps);
		const int cb = match.captured(3).toInt();
		const int cr = match.captured(4).toInt();
		if (!changes.firstBlue && cb > cr + 40) {
			changes.firstBlue = index;
			blueCr = cr;
		} else if (changes.firstBlue && !changes.blueEnds && cr > *blueCr + 4) {
			changes.blueEnds = index;
		}
	}
	return changes;
}

QString describe(const std::vector<PlacedFile> &clips)
{
	QStringList parts;
	for (const PlacedFile &clip : clips)
		parts.append(QStringLiteral("%1 @%2+%3")
				     .arg(QFileInfo(clip.path).fileName())
				     .arg(clip.start)
				     .arg(clip.frames));
	return parts.join(QStringLiteral(", "));
}

TimelineRef readTimeline(const QString &path, QString *error)
{
	otio::ErrorStatus status;
	otio::SerializableObject::Retainer<otio::SerializableObject> read(
		otio::SerializableObject::from_json_file(path.toStdString(), &status));
	auto *timeline = dynamic_cast<otio::Timeline *>(read.value);
	if (otio::is_error(status) || !timeline) {
		*error = QString::fromStdString(status.full_description);
		return TimelineRef();
	}
	return TimelineRef(timeline);
}

void checkTargetTracks(Scenario &s, const otio::Timeline &timeline, double fps)
{
	for (const QString &name : {QStringLiteral("Red"), QStringLiteral("Blue"), QStringLiteral("Red Fill")}) {
		const std::vector<PlacedFile> clips = clipsOn(videoTrack(timeline, name));
		s.saw(QStringLiteral("track %1").arg(name), describe(clips));
		s.check(QStringLiteral("%1 has one clip").arg(name), clips.size() == 1, describe(clips));
		if (clips.size() != 1)
			continue;
		const int64_t inFile = videoFrames(clips[0].path, fps);
		s.check(QStringLiteral("%1's clip lasts as its file, within a frame").arg(name),
			std::abs(inFile - clips[0].frames) <= 1,
			QStringLiteral("timeline %1 frames, file %2").arg(clips[0].frames).arg(inFile));
	}
}

// The cut to Blue sits where OBS's own recording turns blue, and the
// dissolve back to Red starts where its blue begins to fade.
void checkProgramCut(Scenario &s, const otio::Timeline &timeline, double fps)
{
	const std::vector<PlacedFile> program = clipsOn(videoTrack(timeline, QStringLiteral("Program")));
	const std::vector<PlacedFile> obs = clipsOn(videoTrack(timeline, QStringLiteral("OBS recording")));
	s.saw(QStringLiteral("Program"), describe(program));
	s.saw(QStringLiteral("OBS recording"), describe(obs));
	const auto named = [&program](size_t index, const char *file) {
		return QFileInfo(program[index].path).fileName() == QLatin1StringView(file);
	};
	s.check(QStringLiteral("the program goes from Red to Blue and back"),
		program.size() == 3 && named(0, "Red_001_01.mkv") && named(1, "Blue_001_01.mkv") &&
			named(2, "Red_001_01.mkv"),
		describe(program));
	s.check(QStringLiteral("OBS's recording is on its own track"), obs.size() == 1, describe(obs));
	if (program.size() != 3 || obs.size() != 1)
		return;
	const ColourChanges inObsFile = colourChanges(obs[0].path, fps);
	s.check(QStringLiteral("OBS's recording turns blue and back"),
		inObsFile.firstBlue.has_value() && inObsFile.blueEnds.has_value(), obs[0].path);
	if (!inObsFile.firstBlue || !inObsFile.blueEnds)
		return;
	const int64_t blueOnTimeline = obs[0].start + *inObsFile.firstBlue;
	const int64_t fadeOnTimeline = obs[0].start + *inObsFile.blueEnds;
	s.saw(QStringLiteral("cut"),
	      QStringLiteral("program at frame %1, OBS's file blue from frame %2 (file frame %3)")
		      .arg(program[1].start)
		      .arg(blueOnTimeline)
		      .arg(*inObsFile.firstBlue));
	s.saw(QStringLiteral("dissolve"),
	      QStringLiteral("program at frame %1, OBS's file fading from frame %2 (file frame %3)")
		      .arg(program[2].start)
		      .arg(fadeOnTimeline)
		      .arg(*inObsFile.blueEnds));
	s.check(QStringLiteral("the cut is within a frame of the first blue frame OBS recorded"),
		std::abs(program[1].start - blueOnTimeline) <= 1,
		QStringLiteral("cut %1, blue %2").arg(program[1].start).arg(blueOnTimeline));
	// Where the dissolve lands is not checked: OBS tells of a faded-to scene
	// at a moment that varies with the fade (seen from 9 frames before to 3
	// frames after its first faded frame), while a cut is told at once.
	s.check(QStringLiteral("the dissolve back to Red lies after the cut to Blue"),
		program[2].start > program[1].start,
		QStringLiteral("dissolve %1, fading %2").arg(program[2].start).arg(fadeOnTimeline));
}

// The EDL cuts at the same frame, in time-of-day timecode.
void checkEdl(Scenario &s, const otio::Timeline &timeline, const QString &edlPath, double fps)
{
	QFile file(edlPath);
	s.check(QStringLiteral("the EDL opens"), file.open(QIODevice::ReadOnly), edlPath);
	const QString edl = QString::fromUtf8(file.readAll());
	s.saw(QStringLiteral("EDL"), edl);
	const std::vector<PlacedFile> program = clipsOn(videoTrack(timeline, QStringLiteral("Program")));
	if (program.size() != 3)
		return;
	static const QRegularExpression event(
		QStringLiteral("^(\\d{3})  (\\S+) +V +C +(\\S+) (\\S+) (\\S+) (\\S+)\\s*$"),
		QRegularExpression::MultilineOption);
	QStringList recordIns;
	for (auto match = event.globalMatch(edl); match.hasNext();)
		recordIns.append(match.next().captured(5));
	const double start = timeline.global_start_time() ? timeline.global_start_time()->value() : 0;
	const auto timecodeAt = [start, fps](int64_t frame) {
		return QString::fromStdString(otio::RationalTime(start + double(frame), fps).to_timecode());
	};
	// The dissolve's event opens with the outgoing scene's cut line.
	const QString expected =
		QStringList{timecodeAt(program[0].start), timecodeAt(program[1].start), timecodeAt(program[2].start)}
			.join(QStringLiteral(" "));
	s.checkEqual(QStringLiteral("three events, recorded from the cut and the dissolve"),
		     recordIns.join(QStringLiteral(" ")), expected);
	s.check(QStringLiteral("the dissolve lasts the transition's 300 ms"), edl.contains(QStringLiteral(" D 009 ")),
		edl);
	s.check(QStringLiteral("the events name their files"),
		edl.contains(QStringLiteral("* FROM CLIP NAME: Red_001_01.mkv")) &&
			edl.contains(QStringLiteral("* FROM CLIP NAME: Blue_001_01.mkv")),
		edl);
}

void checkTake(Scenario &s)
{
	const QStringList timelines = timelinesIn(takesFolder());
	s.check(QStringLiteral("the take left its .otio and .edl"), timelines.size() == 2,
		timelines.join(QStringLiteral(", ")));
	if (timelines.size() != 2)
		return;
	const QString stem = QDir(takesFolder()).filePath(QFileInfo(timelines[0]).completeBaseName());
	QString error;
	const TimelineRef timeline = readTimeline(stem + QStringLiteral(".otio"), &error);
	s.check(QStringLiteral("the timeline library reads the take back"), bool(timeline), error);
	if (!timeline)
		return;
	obs_video_info video = {};
	obs_get_video_info(&video);
	const double fps = double(video.fps_num) / double(video.fps_den);
	s.saw(QStringLiteral("frame rate"), QString::number(fps));
	checkTargetTracks(s, *timeline, fps);
	checkProgramCut(s, *timeline, fps);
	checkEdl(s, *timeline, stem + QStringLiteral(".edl"), fps);
}

} // namespace

// A take with "Start both" of two scenes of solid colours and a source, the
// program cut from Red to Blue four seconds in with OBS's Cut transition,
// then faded back to Red over 300 ms three seconds later (the dissolve is
// in the timeline and the EDL; where OBS let it start is only reported).
void programCutRun(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s);
	s.act(QStringLiteral("OBS's transition is Cut"), [&s]() {
		OBSSourceAutoRelease transition = obs_frontend_get_current_transition();
		s.check(QStringLiteral("the current transition switches at once"),
			transition && obs_transition_fixed(transition),
			transition ? QString::fromUtf8(obs_source_get_name(transition)) : QString());
	});
	addWithThePicker(s, {QStringLiteral("Red"), QStringLiteral("Blue"), QStringLiteral("Red Fill")});
	startWith(s, QStringLiteral("Start both"));
	s.step(
		QStringLiteral("the clips record and OBS records"),
		[]() {
			return counterText(QStringLiteral("Recording")) == QStringLiteral("3 Recording") &&
			       obs_frontend_recording_active();
		},
		15000);
	waitSeconds(s, QStringLiteral("four seconds on Red"), 4000);
	s.act(QStringLiteral("cut the program to Blue"), []() {
		OBSSourceAutoRelease blue = obs_get_source_by_name("Blue");
		obs_frontend_set_current_scene(blue);
	});
	waitSeconds(s, QStringLiteral("three seconds on Blue"), 3000);
	s.act(QStringLiteral("fade back to Red"), [&s]() {
		obs_frontend_source_list transitions = {};
		obs_frontend_get_transitions(&transitions);
		obs_source_t *fade = nullptr;
		for (size_t i = 0; i < transitions.sources.num; i++) {
			if (!obs_transition_fixed(transitions.sources.array[i]))
				fade = transitions.sources.array[i];
		}
		s.check(QStringLiteral("OBS offers a fade"), fade != nullptr);
		if (fade)
			obs_frontend_set_current_transition(fade);
		obs_frontend_source_list_free(&transitions);
		obs_frontend_set_transition_duration(300);
		OBSSourceAutoRelease red = obs_get_source_by_name("Red");
		obs_frontend_set_current_scene(red);
	});
	waitSeconds(s, QStringLiteral("two seconds on Red"), 2000);
	s.act(QStringLiteral("stop OBS's recording"), []() { obs_frontend_recording_stop(); });
	s.step(
		QStringLiteral("the take stops with OBS and saves its files"),
		[]() { return statusReads(QStringLiteral("3 files saved.")); }, 20000);
	s.step(QStringLiteral("OBS's recording has ended"), []() { return !obs_frontend_recording_active(); }, 20000);
	waitForTimelines(s, 1);
	// OBS tears its last recording down for a moment after it reports the stop.
	waitSeconds(s, QStringLiteral("let OBS finish its file"), 3000);
	s.act(QStringLiteral("read the timeline against the files"), [&s]() { checkTake(s); });
}
