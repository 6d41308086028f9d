// SPDX-License-Identifier: GPL-2.0-or-later
// The take's timeline checked against what was really recorded: a take of
// two solid-colour scenes with OBS's own recording, the program cut from
// one to the other, and the cut found again in OBS's file; every event and
// clip inside its file's own timecode; and markers added during a take
// found as chapters in every file that takes them, on the timeline and in
// the EDL.

// Before libobs: its SIMD emulation redefines intrinsics that the timeline
// library's maths headers include again.
#include <opentimelineio/clip.h>
#include <opentimelineio/externalReference.h>
#include <opentimelineio/marker.h>
#include <opentimelineio/stack.h>
#include <opentimelineio/timeline.h>
#include <opentimelineio/track.h>

#include "dock-steps.hpp"
#include "run-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <obs-frontend-api.h>
#include <obs.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

namespace otio = opentimelineio::OPENTIMELINEIO_VERSION;
namespace timecodes = opentime::OPENTIME_VERSION;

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
	return media ? QString::fromStdString(media->target_url()) : QString();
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

// A file's own timecode as editors read it, in frames at `fps`: ffprobe's
// `timecode` tag of the file or of a stream; a file without one counts from
// 00:00:00:00.
int64_t fileTimecodeFrames(const QString &path, double fps, QString *shown)
{
	QProcess ffprobe;
	ffprobe.start(QStringLiteral("ffprobe"),
		      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
		       QStringLiteral("format_tags=timecode:stream_tags=timecode"), QStringLiteral("-of"),
		       QStringLiteral("default=nw=1:nk=1"), path});
	*shown = QStringLiteral("00:00:00:00");
	if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
		return 0;
	for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n')) {
		if (line.trimmed().isEmpty())
			continue;
		*shown = QString::fromUtf8(line.trimmed());
		timecodes::ErrorStatus status;
		const otio::RationalTime time = otio::RationalTime::from_timecode(shown->toStdString(), fps, &status);
		return timecodes::is_error(status) ? -1 : std::llround(time.value());
	}
	return 0;
}

// A file's frames in its own timecode: the first, and the one after its last.
struct TimecodeRange {
	int64_t start = 0;
	int64_t end = 0;
	QString shown;
};

class FileRanges {
public:
	explicit FileRanges(double framesPerSecond) : fps(framesPerSecond) {}

	const TimecodeRange &of(const QString &path)
	{
		auto found = ranges.find(path);
		if (found == ranges.end()) {
			TimecodeRange range;
			range.start = fileTimecodeFrames(path, fps, &range.shown);
			range.end = range.start + std::max<int64_t>(videoFrames(path, fps), 0);
			found = ranges.emplace(path, range).first;
		}
		return found->second;
	}

private:
	double fps;
	std::map<QString, TimecodeRange> ranges;
};

int64_t timecodeFrames(const QString &timecode, double fps)
{
	timecodes::ErrorStatus status;
	const otio::RationalTime time = otio::RationalTime::from_timecode(timecode.toStdString(), fps, &status);
	return timecodes::is_error(status) ? -1 : std::llround(time.value());
}

// What an editor conforming by timecode does: every clip's media range
// starts at its file's own timecode, every clip's source range and every
// EDL event's source in and out lie inside the file, read from the file.
// A frame's slack at the end: the timeline places a clip's end within a
// frame of the file's.
void checkConform(Scenario &s, const otio::Timeline &timeline, const QString &edlPath, double fps)
{
	FileRanges files(fps);
	int clips = 0;
	QStringList outside;
	for (const otio::Track *track : timeline.video_tracks()) {
		for (const auto &child : track->children()) {
			const auto *clip = dynamic_cast<const otio::Clip *>(child.value);
			if (!clip)
				continue;
			clips++;
			const QString path = localPath(clip);
			const TimecodeRange &file = files.of(path);
			const otio::TimeRange source = clip->source_range().value_or(otio::TimeRange());
			const auto *media = dynamic_cast<const otio::ExternalReference *>(clip->media_reference());
			const int64_t mediaStart =
				media && media->available_range()
					? std::llround(media->available_range()->start_time().value_rescaled_to(fps))
					: -1;
			const int64_t in = std::llround(source.start_time().value_rescaled_to(fps));
			const int64_t out = std::llround(source.end_time_exclusive().value_rescaled_to(fps));
			if (std::abs(mediaStart - file.start) > 1 || in < file.start || out > file.end + 1)
				outside.append(
					QStringLiteral("%1 on %2: media from %3, shows %4-%5; file %6 (%7-%8)")
						.arg(QFileInfo(path).fileName(), QString::fromStdString(track->name()))
						.arg(mediaStart)
						.arg(in)
						.arg(out)
						.arg(file.shown)
						.arg(file.start)
						.arg(file.end));
		}
	}
	s.check(QStringLiteral("every clip on the timeline lies inside its file's own timecode"),
		clips > 0 && outside.isEmpty(), outside.join(QStringLiteral("; ")));

	QFile file(edlPath);
	if (!file.open(QIODevice::ReadOnly))
		return s.check(QStringLiteral("the EDL opens for the conform"), false, edlPath);
	static const QRegularExpression edit(
		QStringLiteral("^(\\d{3})  (\\S+) +V +(C|D \\d{3}) +(\\S+) (\\S+) (\\S+) (\\S+)\\s*$"));
	static const QRegularExpression name(QStringLiteral("^\\* (FROM|TO) CLIP NAME: (.*)$"));
	// Each event's edit lines, then the files its FROM and TO lines name:
	// FROM the first line's reel, TO the second's.
	struct Edit {
		QString reel;
		int64_t sourceIn, sourceOut, recordIn, recordOut;
	};
	std::vector<std::pair<Edit, QString>> events;
	std::vector<Edit> block;
	QString blockNumber;
	for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
		const QRegularExpressionMatch editMatch = edit.match(line);
		if (editMatch.hasMatch()) {
			if (editMatch.captured(1) != blockNumber)
				block.clear();
			blockNumber = editMatch.captured(1);
			block.push_back({editMatch.captured(2), timecodeFrames(editMatch.captured(4), fps),
					 timecodeFrames(editMatch.captured(5), fps),
					 timecodeFrames(editMatch.captured(6), fps),
					 timecodeFrames(editMatch.captured(7), fps)});
			continue;
		}
		const QRegularExpressionMatch nameMatch = name.match(line);
		if (!nameMatch.hasMatch() || block.empty())
			continue;
		const size_t index = nameMatch.captured(1) == QLatin1String("FROM") ? 0 : block.size() - 1;
		events.emplace_back(block[index], QDir(takesFolder()).filePath(nameMatch.captured(2)));
	}
	QStringList wrong;
	for (const auto &[event, path] : events) {
		const TimecodeRange &range = files.of(path);
		if (event.sourceIn < range.start || event.sourceOut > range.end + 1 ||
		    event.sourceOut - event.sourceIn != event.recordOut - event.recordIn)
			wrong.append(QStringLiteral("%1 %2-%3 (record %4-%5); file %6 (%7-%8)")
					     .arg(QFileInfo(path).fileName())
					     .arg(event.sourceIn)
					     .arg(event.sourceOut)
					     .arg(event.recordIn)
					     .arg(event.recordOut)
					     .arg(range.shown)
					     .arg(range.start)
					     .arg(range.end));
	}
	s.check(QStringLiteral("every EDL event's source lies inside its file's own timecode"),
		!events.empty() && wrong.isEmpty(), wrong.join(QStringLiteral("; ")));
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
	// The first faded frame may be too faint to see: a frame late at most.
	s.check(QStringLiteral("the dissolve starts within a frame of OBS's first faded frame"),
		fadeOnTimeline - program[2].start >= 0 && fadeOnTimeline - program[2].start <= 1,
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

// The take's .otio read back with the library, its .edl beside it, and the
// canvas frame rate both are checked at.
struct WrittenTake {
	TimelineRef timeline;
	QString edlPath;
	double fps = 0;
};

bool readWrittenTake(Scenario &s, WrittenTake *take)
{
	const QStringList timelines = timelinesIn(takesFolder());
	s.check(QStringLiteral("the take left its .otio and .edl"), timelines.size() == 2,
		timelines.join(QStringLiteral(", ")));
	if (timelines.size() != 2)
		return false;
	const QString stem = QDir(takesFolder()).filePath(QFileInfo(timelines[0]).completeBaseName());
	QString error;
	take->timeline = readTimeline(stem + QStringLiteral(".otio"), &error);
	s.check(QStringLiteral("the timeline library reads the take back"), bool(take->timeline), error);
	if (!take->timeline)
		return false;
	take->edlPath = stem + QStringLiteral(".edl");
	obs_video_info video = {};
	obs_get_video_info(&video);
	take->fps = double(video.fps_num) / double(video.fps_den);
	s.saw(QStringLiteral("frame rate"), QString::number(take->fps));
	return true;
}

void checkTake(Scenario &s)
{
	WrittenTake take;
	if (!readWrittenTake(s, &take))
		return;
	checkTargetTracks(s, *take.timeline, take.fps);
	checkProgramCut(s, *take.timeline, take.fps);
	checkEdl(s, *take.timeline, take.edlPath, take.fps);
	checkConform(s, *take.timeline, take.edlPath, take.fps);
}

// OBS tells of a new program scene through its window's event queue, once
// the transition into it has ended; on a loaded machine that queue waits.
// Holding the window for longer than a fade lasts shows whether the take's
// cuts still land on the frames the program switched at.
void holdTheUserInterface()
{
	QThread::msleep(600);
}

} // namespace

// A take with "Start both" of two scenes of solid colours and a source, the
// program cut from Red to Blue four seconds in with OBS's Cut transition,
// then faded back to Red over 300 ms three seconds later, OBS's window busy
// after each switch.
void programCutRun(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s);
	// x264 as Tandrel sets it up: with the test profile's (look-ahead and
	// frame threads) the take's 1080p and 2160p pictures fall behind on a
	// two-core machine, and what these scenarios check is the take's
	// timeline, not the encoder.
	chooseEncoder(s, QStringLiteral("x264"));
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
	s.act(QStringLiteral("cut the program to Blue, OBS's window then busy"), []() {
		OBSSourceAutoRelease blue = obs_get_source_by_name("Blue");
		obs_frontend_set_current_scene(blue);
		holdTheUserInterface();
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
		holdTheUserInterface();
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

namespace {

const QString markerHotkey = QStringLiteral("tandrel.AddMarker");
const obs_key_combination_t markerKeys = {INTERACT_CONTROL_KEY | INTERACT_SHIFT_KEY, OBS_KEY_F10};

QPushButton *markerButton()
{
	return childWithAccessibleName<QPushButton>(dock(), QStringLiteral("Add a marker"));
}

obs_hotkey_id hotkeyNamed(const QString &name)
{
	struct Search {
		QByteArray name;
		obs_hotkey_id id = OBS_INVALID_HOTKEY_ID;
	} search{name.toUtf8()};
	obs_enum_hotkeys(
		[](void *data, obs_hotkey_id id, obs_hotkey_t *key) {
			auto *found = static_cast<Search *>(data);
			if (found->name != obs_hotkey_get_name(key))
				return true;
			found->id = id;
			return false;
		},
		&search);
	return search.id;
}

struct Chapter {
	QString title;
	double seconds = 0;
};

std::vector<Chapter> chaptersOf(const QString &path)
{
	QProcess ffprobe;
	ffprobe.start(QStringLiteral("ffprobe"),
		      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_chapters"),
		       QStringLiteral("-of"), QStringLiteral("json"), path});
	std::vector<Chapter> chapters;
	if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
		return chapters;
	const QJsonArray all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput())
				       .object()
				       .value(QStringLiteral("chapters"))
				       .toArray();
	for (const QJsonValue &value : all) {
		const QJsonObject chapter = value.toObject();
		chapters.push_back(
			{chapter.value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString(),
			 chapter.value(QStringLiteral("start_time")).toString().toDouble()});
	}
	return chapters;
}

// Each marker on the timeline's stack is a chapter of that name in every
// file, at the same instant within a frame (the file's place on its track
// plus the chapter's time in it), after the writer's own chapter at zero;
// and a locator at its record timecode in the EDL.
void checkMarkers(Scenario &s, const otio::Timeline &timeline, const QString &edlPath, double fps)
{
	std::vector<std::pair<QString, int64_t>> markers;
	for (const otio::Marker *marker : timeline.tracks()->markers())
		markers.emplace_back(QString::fromStdString(marker->name()),
				     std::llround(marker->marked_range().start_time().value_rescaled_to(fps)));
	QStringList names;
	for (const auto &[name, frame] : markers)
		names.append(QStringLiteral("%1@%2").arg(name).arg(frame));
	s.saw(QStringLiteral("markers"), names.join(QStringLiteral(", ")));
	s.check(QStringLiteral("the hotkey's and the button's markers are on the timeline"),
		markers.size() == 2 && markers[0].first == QStringLiteral("Marker 1") &&
			markers[1].first == QStringLiteral("Marker 2") && markers[0].second < markers[1].second,
		names.join(QStringLiteral(", ")));
	if (markers.size() != 2)
		return;

	int files = 0;
	for (const QString &trackName : {QStringLiteral("Red"), QStringLiteral("Blue"), QStringLiteral("Red Fill"),
					 QStringLiteral("OBS recording")}) {
		const std::vector<PlacedFile> clips = clipsOn(videoTrack(timeline, trackName));
		if (clips.size() != 1) {
			s.check(QStringLiteral("%1 has one file").arg(trackName), false, describe(clips));
			continue;
		}
		files++;
		const std::vector<Chapter> chapters = chaptersOf(clips[0].path);
		QStringList shown;
		for (const Chapter &chapter : chapters)
			shown.append(QStringLiteral("%1@%2").arg(chapter.title).arg(chapter.seconds));
		const QString fileName = QFileInfo(clips[0].path).fileName();
		s.saw(QStringLiteral("chapters of %1").arg(fileName), shown.join(QStringLiteral(", ")));
		// The writer's own chapter at zero first; its closing sample, if
		// a reader lists it, is no marker.
		s.check(QStringLiteral("%1 starts with OBS's chapter at zero").arg(fileName),
			!chapters.empty() && chapters[0].title == QStringLiteral("Start") && chapters[0].seconds == 0.0,
			shown.join(QStringLiteral(", ")));
		for (const auto &[name, frame] : markers) {
			const auto chapter =
				std::find_if(chapters.cbegin(), chapters.cend(),
					     [&name](const Chapter &found) { return found.title == name; });
			const double onTimeline =
				chapter == chapters.cend() ? -1.0 : double(clips[0].start) + chapter->seconds * fps;
			// OBS places a chapter at the first frame it writes whose
			// render time reaches the marker's; packets come in decode
			// order, so in its own recording (x264 with up to three
			// B-frames) that can be a frame shown up to three later. The
			// ISO files have no B-frames.
			const double late = trackName == QStringLiteral("OBS recording") ? 4.0 : 1.0;
			const double off = onTimeline - double(frame);
			s.check(QStringLiteral("%1's chapter \"%2\" is at the marker (up to %3 frames late)")
					.arg(fileName, name)
					.arg(late),
				chapter != chapters.cend() && off >= -1.0 && off <= late,
				QStringLiteral("chapter at take frame %1, marker at %2; chapters %3")
					.arg(onTimeline)
					.arg(frame)
					.arg(shown.join(QStringLiteral(", "))));
		}
	}
	s.check(QStringLiteral("the three ISO files and OBS's recording were read"), files == 4);

	QFile file(edlPath);
	s.check(QStringLiteral("the EDL opens"), file.open(QIODevice::ReadOnly), edlPath);
	const QString edl = QString::fromUtf8(file.readAll());
	s.saw(QStringLiteral("EDL"), edl);
	const double start = timeline.global_start_time() ? timeline.global_start_time()->value() : 0;
	for (const auto &[name, frame] : markers) {
		const QString locator =
			QStringLiteral("* LOC: %1 RED %2")
				.arg(QString::fromStdString(
					     otio::RationalTime(start + double(frame), fps).to_timecode()),
				     name);
		s.check(QStringLiteral("the EDL has the locator \"%1\"").arg(locator), edl.contains(locator), edl);
	}
}

void checkMarkedTake(Scenario &s)
{
	WrittenTake take;
	if (!readWrittenTake(s, &take))
		return;
	checkMarkers(s, *take.timeline, take.edlPath, take.fps);
	checkConform(s, *take.timeline, take.edlPath, take.fps);
}

} // namespace

// A take with "Start both" in hybrid MP4, OBS's own recording hybrid MP4
// too, of two scenes and a source, cut from Red to Blue; one marker through
// the hotkey "Add a marker to ISO recordings", one through the dock's "Add
// marker", both read back from every file, the timeline and the EDL.
void markersRun(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s, QStringLiteral("Hybrid MP4"));
	// As in the program cut's run.
	chooseEncoder(s, QStringLiteral("x264"));
	s.act(QStringLiteral("bind Ctrl+Shift+F10 to the marker hotkey"), [&s]() {
		const obs_hotkey_id id = hotkeyNamed(markerHotkey);
		s.check(QStringLiteral("OBS lists the marker hotkey"), id != OBS_INVALID_HOTKEY_ID);
		obs_key_combination_t combo = markerKeys;
		obs_hotkey_load_bindings(id, &combo, 1);
		s.check(QStringLiteral("\"Add marker\" is there and waits for a run"),
			markerButton() && !markerButton()->isEnabled());
	});
	addWithThePicker(s, {QStringLiteral("Red"), QStringLiteral("Blue"), QStringLiteral("Red Fill")});
	startWith(s, QStringLiteral("Start both"));
	s.step(
		QStringLiteral("the clips record, OBS records and \"Add marker\" is enabled"),
		[]() {
			return counterText(QStringLiteral("Recording")) == QStringLiteral("3 Recording") &&
			       obs_frontend_recording_active() && markerButton()->isEnabled();
		},
		15000);
	waitSeconds(s, QStringLiteral("two seconds on Red"), 2000);
	s.act(QStringLiteral("cut the program to Blue"), []() {
		OBSSourceAutoRelease blue = obs_get_source_by_name("Blue");
		obs_frontend_set_current_scene(blue);
	});
	waitSeconds(s, QStringLiteral("a second and a half on Blue"), 1500);
	s.act(QStringLiteral("press the marker hotkey"), []() {
		obs_hotkey_inject_event(markerKeys, true);
		obs_hotkey_inject_event(markerKeys, false);
	});
	waitSeconds(s, QStringLiteral("a second and a half on"), 1500);
	s.act(QStringLiteral("click Add marker"), []() { clickButton(markerButton()); });
	waitSeconds(s, QStringLiteral("two seconds on"), 2000);
	s.act(QStringLiteral("stop OBS's recording"), []() { obs_frontend_recording_stop(); });
	s.step(
		QStringLiteral("the take stops with OBS and saves its files"),
		[]() { return statusReads(QStringLiteral("3 files saved.")); }, 20000);
	s.step(QStringLiteral("OBS's recording has ended"), []() { return !obs_frontend_recording_active(); }, 20000);
	s.act(QStringLiteral("\"Add marker\" is disabled again"), [&s]() {
		s.check(QStringLiteral("\"Add marker\" is disabled after the run"), !markerButton()->isEnabled());
	});
	waitForTimelines(s, 1);
	waitSeconds(s, QStringLiteral("let OBS finish its file"), 3000);
	s.act(QStringLiteral("read the markers in the files, the timeline and the EDL"),
	      [&s]() { checkMarkedTake(s); });
}
