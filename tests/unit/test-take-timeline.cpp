// SPDX-License-Identifier: GPL-2.0-or-later
// The take's timeline files: the OpenTimelineIO file read back with the
// library itself, the EDL's events, the timecode they count in, the program
// cut's edge cases and saving beside existing files.
#include "files/take-plan.hpp"
#include "files/bounded-worker.hpp"
#include "files/take-timeline-task.hpp"
#include "files/take-timeline.hpp"

#include <opentimelineio/clip.h>
#include <opentimelineio/externalReference.h>
#include <opentimelineio/gap.h>
#include <opentimelineio/marker.h>
#include <opentimelineio/stack.h>
#include <opentimelineio/timeline.h>
#include <opentimelineio/track.h>
#include <opentimelineio/transition.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <any>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace otio = opentimelineio::OPENTIMELINEIO_VERSION;

// Lets a QVariant hold a TakeTimeline, which is how the "take" column of programCutEdgeCases_data
// reaches QFETCH. The macro has to stand at global scope, so it comes before the unnamed
// namespace.
Q_DECLARE_METATYPE(TakeTimeline)

namespace {

// Nanoseconds, as a 64-bit constant: products such as a week's 604800 * second are then computed
// in 64 bits instead of overflowing an int.
constexpr int64_t second = 1000000000;

// The take clock time of a frame at 30 fps.
int64_t at30(int64_t frame)
{
	// Multiplying before dividing keeps the error below one nanosecond for any frame: frame 3 is
	// exactly 100000000, while 3 times the truncated 33333333 would already be one short.
	return frame * second / 30;
}

// Both frames are inclusive, since the last one is the time of a frame and not the clip's end: 0
// to 299 is 300 frames and reads as 0-300 on a track. The frame counts stay unset, so such a clip
// has no frame health unless the caller adds it.
TakeClip clipFile(const QString &path, int64_t firstFrame, int64_t lastFrame)
{
	TakeClip clip;
	clip.savedPath = path;
	clip.firstFrameNs = at30(firstFrame);
	clip.lastFrameNs = at30(lastFrame);
	return clip;
}

// Marks the target as a scene, which is what lets a program change find it by name. A target with
// the same name and isScene false gives no program pieces, as a row of programCutEdgeCases_data
// shows.
TakeTarget sceneTarget(const QString &name, std::vector<TakeClip> clips)
{
	TakeTarget target;
	target.name = name;
	target.isScene = true;
	target.clips = std::move(clips);
	return target;
}

// The transition is given in frames but stored as a duration in nanoseconds: 15 frames become
// 500000000. Zero, the default, is a plain cut.
ProgramChange programChange(int64_t frame, const QString &sceneName, int64_t transitionFrames = 0)
{
	return {at30(frame), sceneName, at30(transitionFrames)};
}

// Lets table rows name a scene with a plain literal; it only converts the name and hands over to
// the QString overload.
ProgramChange programChange(int64_t frame, const char *sceneName, int64_t transitionFrames = 0)
{
	return programChange(frame, QString::fromUtf8(sceneName), transitionFrames);
}

// A three-target show at 30 fps starting at 14:03:22: Stage paused from 10 s
// to 12 s, the Camera's clip was left for review, and the director went to
// the unrecorded Lobby scene for two seconds. Stage's files carry their own
// timecode, the others do not; two markers were added, the later first.
TakeTimeline smallTake(const QString &media)
{
	TakeTimeline take;
	take.name = takeName(3, QDateTime(QDate(2026, 12, 16), QTime(14, 3, 22)));
	take.startedAt = QDateTime(QDate(2026, 12, 16), QTime(14, 3, 22));
	take.frameRate = {30, 1};
	// 20 s is frame 600 at 30 fps, one past the last frame (599) of Stage 02 and Slides 01.
	take.endNs = 20 * second;

	// Stage 01 ends with frame 299 and this clip starts at 360, or 12 s, so the pause becomes a
	// gap of 60 frames. Its count of 240 is 599 - 360 + 1. Stage 01 gets no count, so the reading
	// test sees a counted and an uncounted clip in one target.
	TakeClip stageSecond = clipFile(media + QStringLiteral("/Stage 02.mkv"), 360, 599);
	stageSecond.frames = 240;
	TakeTarget stage = sceneTarget(QStringLiteral("Stage"),
				       {clipFile(media + QStringLiteral("/Stage 01.mkv"), 0, 299), stageSecond});
	stage.recordedAudio = true;
	// The target holds copies of the clips by now, so the flag has to be set on stage.clips;
	// setting it on stageSecond here would change nothing in the take.
	for (TakeClip &clip : stage.clips)
		clip.carriesTimecode = true;
	TakeTarget camera;
	camera.name = QStringLiteral("Camera");
	TakeClip review = clipFile(media + QStringLiteral("/Camera 01.mkv"), 60, 479);
	// A clip marked like this is referenced at its workingPath instead of its savedPath, which
	// readsBackWithOpenTimelineIO checks.
	review.needsAttention = true;
	review.frames = 420;
	review.skippedFrames = 9;
	review.workingPath = media + QStringLiteral("/.working/Camera 01.mkv");
	camera.clips = {review};
	const TakeTarget slides =
		sceneTarget(QStringLiteral("Slides"), {clipFile(media + QStringLiteral("/Slides 01.mkv"), 0, 599)});
	take.targets = {stage, camera, slides};

	// At 30 fps the switches fall at 0 s, 5 s, 11 s, 14 s and 16 s. The one at 330 goes back to
	// Stage during its pause, and no target is called Lobby, so both places come out as gaps in
	// the program.
	take.programChanges = {programChange(0, QStringLiteral("Stage")),
			       programChange(150, QStringLiteral("Slides"), 15),
			       programChange(330, QStringLiteral("Stage")), programChange(420, QStringLiteral("Lobby")),
			       programChange(480, QStringLiteral("Slides"))};
	// The recording starts three frames into the take, so its track must open with a gap and its
	// file offers 600 - 3 = 597 frames.
	take.obsRecording = ObsRecording{media + QStringLiteral("/2026-12-16 14-03-22.mkv"), at30(3), at30(600)};
	take.markers = {{QStringLiteral("Late"), at30(450)}, {QStringLiteral("Goal"), at30(165)}};
	return take;
}

// Counts in 30 fps frames whatever rate the time is stored in, so it suits only the 30 fps takes.
// The rescaled value is a double; rounding it keeps 299.9999 from being cut down to 299.
int64_t frameCount(const otio::RationalTime &time)
{
	return qRound64(time.value_rescaled_to(30.0));
}

// Gives an explanatory text in place of a path when the reference is of another kind or not
// absolute, so a comparison fails with the reason in its output. The clip must not be null;
// callers compare the whole track first, which shows that a clip sits at that index.
QString localFile(const otio::Clip *clip)
{
	const auto *reference = dynamic_cast<const otio::ExternalReference *>(clip->media_reference());
	if (!reference)
		return QStringLiteral("(no external reference)");
	const QString target = QString::fromStdString(reference->target_url());
	return QDir::isAbsolutePath(target) ? target : QStringLiteral("(not an absolute path: %1)").arg(target);
}

// How Kdenlive 26.08's OpenTimelineIO import finds a clip's file: target_url
// taken as a path, a relative one inside the timeline's folder.
QString kdenliveMediaPath(const std::string &targetUrl, const QString &timelinePath)
{
	// The text is taken literally: nothing decodes percent escapes or strips a "file:" prefix. A
	// writer that turned a space into %20 would therefore name a file that does not exist, and
	// mediaPathsSurviveEveryName would fail.
	const QFileInfo target(QString::fromStdString(targetUrl));
	return target.isRelative() ? QFileInfo(QFileInfo(timelinePath).path(), target.filePath()).filePath()
				   : target.filePath();
}

// "Clip <file> <start>-<end>" / "Gap <start>-<end>" in track frames, and
// "Transition <type> <in>+<out>", so a whole track compares at once.
QStringList describeTrack(const otio::Track *track)
{
	QStringList items;
	for (int index = 0; index < static_cast<int>(track->children().size()); index++) {
		const otio::Composable *child = track->children()[static_cast<size_t>(index)];
		// A transition takes up no time of its own between its neighbours, so it is described by
		// how far it reaches to either side of the cut. It is handled before the range is asked
		// for, which is meant for clips and gaps here.
		if (const auto *transition = dynamic_cast<const otio::Transition *>(child)) {
			items << QStringLiteral("Transition %1 %2+%3")
					 .arg(QString::fromStdString(transition->transition_type()))
					 .arg(frameCount(transition->in_offset()))
					 .arg(frameCount(transition->out_offset()));
			continue;
		}
		// The index counts transitions as well, as the library's own child list does. The end is
		// exclusive, so two items that touch share a number, as in 0-300 followed by 300-360.
		const otio::TimeRange range = track->range_of_child_at_index(index);
		const QString span = QStringLiteral("%1-%2")
					     .arg(frameCount(range.start_time()))
					     .arg(frameCount(range.end_time_exclusive()));
		if (const auto *clip = dynamic_cast<const otio::Clip *>(child))
			items << QStringLiteral("Clip %1 %2").arg(QFileInfo(localFile(clip)).fileName(), span);
		else if (dynamic_cast<const otio::Gap *>(child))
			items << QStringLiteral("Gap %1").arg(span);
		else
			items << QStringLiteral("Other %1").arg(QString::fromStdString(child->schema_name()));
	}
	return items;
}

// Keeps the order of the tracks, so comparing the list checks how they are stacked as well as
// which ones exist.
QStringList trackNames(const std::vector<otio::Track *> &tracks)
{
	QStringList names;
	for (const otio::Track *track : tracks)
		names << QString::fromStdString(track->name());
	return names;
}

// Returns the first match, or null when there is none. "Stage" and "OBS recording" exist as both
// video and audio, so the caller chooses the kind by the list it passes.
const otio::Track *trackNamed(const std::vector<otio::Track *> &tracks, const char *name)
{
	for (const otio::Track *track : tracks) {
		if (track->name() == name)
			return track;
	}
	return nullptr;
}

// The index counts gaps and transitions too: on smallTake's program track, Slides is child 2
// because the dissolve is child 1. The result is null past the end of the track and for a child
// that is not a clip.
const otio::Clip *clipAt(const otio::Track *track, size_t index)
{
	return index < track->children().size() ? dynamic_cast<const otio::Clip *>(track->children()[index].value)
						: nullptr;
}

// Counts at the rate the time itself carries, so a clip written at the wrong rate would show up as
// a different timecode.
QString timecodeOf(const otio::RationalTime &time)
{
	return QString::fromStdString(time.to_timecode());
}

// Has three answers: nullopt when the clip carries no mark, otherwise the mark's own value. The
// tests can so tell a clip without a mark from one marked false.
std::optional<bool> needsAttentionMark(const otio::Clip *clip)
{
	// The dictionary is kept in a local because the iterators and the reference taken from it
	// below point into it and are valid only while it lives.
	const otio::AnyDictionary metadata = clip->metadata();
	const auto tandrel = metadata.find("tandrel");
	if (tandrel == metadata.end())
		return std::nullopt;
	// The reference form of any_cast throws std::bad_any_cast when the entry holds another type,
	// so a value of the wrong kind ends the test instead of passing as absent.
	const auto &values = std::any_cast<const otio::AnyDictionary &>(tandrel->second);
	const auto mark = values.find("needs_attention");
	if (mark == values.end())
		return std::nullopt;
	return std::any_cast<bool>(mark->second);
}

// The clip's "frames" and "skipped_frames", as "420/9"; empty when it has
// none.
QString frameHealth(const otio::Clip *clip)
{
	const otio::AnyDictionary metadata = clip->metadata();
	const auto tandrel = metadata.find("tandrel");
	if (tandrel == metadata.end())
		return QString();
	const auto &values = std::any_cast<const otio::AnyDictionary &>(tandrel->second);
	const auto frames = values.find("frames");
	const auto skipped = values.find("skipped_frames");
	// Both numbers are needed; one without the other counts as none.
	if (frames == values.end() || skipped == values.end())
		return QString();
	// The reader keeps a whole number as whichever integer type holds it.
	const auto number = [](const std::any &value) -> qlonglong {
		// The pointer form of any_cast gives null for another type instead of throwing, so the two
		// integer widths can be tried in turn. Anything else becomes -1, which no count equals,
		// and shows up in the comparison.
		if (const auto *wide = std::any_cast<int64_t>(&value))
			return *wide;
		if (const auto *narrow = std::any_cast<int>(&value))
			return *narrow;
		return -1;
	};
	return QStringLiteral("%1/%2").arg(number(frames->second)).arg(number(skipped->second));
}

// Hidden and system entries are listed too, so a leftover temporary file or name marker cannot
// escape the tests that compare a folder's whole content. The result is sorted by name, hence
// callers sort what they expect.
QStringList entriesOf(const QString &folder)
{
	return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
				      QDir::Name);
}

// The EDL's lines from the first event on, one block per event number.
QList<QStringList> edlEvents(const QString &edl)
{
	QList<QStringList> events;
	QString current;
	for (const QString &line : edl.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
		const QString number = line.left(3);
		// Title, mode, comment and locator lines do not start with a number, so toInt() gives 0
		// for them. They join the event above them, or are dropped when no event has begun.
		const bool eventLine = number.size() == 3 && number.toInt() > 0;
		// A dissolve is two lines with the same number, such as 002 with C and 002 with D. Only a
		// change of number opens a block, so both lines land in one.
		if (eventLine && number != current) {
			events.append(QStringList());
			current = number;
		}
		if (!events.isEmpty())
			events.last() << line;
	}
	return events;
}

// A piece without a clip is black. The end is exclusive, as in describeTrack, and the dissolve is
// named only when it has frames left after planning, so a dissolve shortened to nothing reads as a
// plain cut.
QString describePiece(const ProgramPiece &piece)
{
	QString text = piece.clip ? QFileInfo(piece.clip->mediaPath).fileName() : QStringLiteral("black");
	text += QStringLiteral(" %1-%2").arg(piece.start).arg(piece.end);
	if (piece.dissolveFrames > 0)
		text += QStringLiteral(" dissolve %1").arg(piece.dissolveFrames);
	return text;
}

using TimelineRead = otio::SerializableObject::Retainer<otio::Timeline>;

// The timeline OpenTimelineIO's own reader makes of the file at `path`;
// empty, with `error` saying why, when it reads none.
TimelineRead readTimeline(const QString &path, QString *error)
{
	otio::ErrorStatus status;
	// The library's objects are reference counted, and the retainer owns the root object while its
	// type is checked. If it turns out to be something other than a timeline, it is released on
	// return.
	const otio::SerializableObject::Retainer<otio::SerializableObject> read(
		otio::SerializableObject::from_json_file(path.toStdString(), &status));
	if (otio::is_error(status)) {
		*error = QString::fromStdString(status.full_description);
		return TimelineRead();
	}
	auto *timeline = dynamic_cast<otio::Timeline *>(read.value);
	if (!timeline)
		*error = QStringLiteral("the file holds no timeline");
	// The new retainer takes its own reference before `read` gives up its one, so the timeline
	// survives the return. Callers use a raw pointer from it and must keep the returned retainer
	// alive as long. A null timeline makes an empty retainer.
	return TimelineRead(timeline);
}

} // namespace

// Qt Test runs each slot as a test and, where a slot of the same name ending in _data exists, once
// per row that slot adds. The class has no fields: each test builds its own take and, where it
// writes, its own temporary folder, so they can run alone or in any order. They go from single
// conversions (frameAt, frameTimecode, markerName, markerPlace) through planTake and takeEdlText
// to writeTakeTimeline and the task that runs it on a thread.
class TestTakeTimeline : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void readsBackWithOpenTimelineIO();
	void mediaPathsSurviveEveryName_data();
	void mediaPathsSurviveEveryName();
	void edlListsTheProgramCut();
	void edlCountsInTheCanvasRate_data();
	void edlCountsInTheCanvasRate();
	void timecodeAtBoundaries_data();
	void timecodeAtBoundaries();
	void dropFrameAgreesWithOpenTime();
	void takeClockToFrames_data();
	void takeClockToFrames();
	void programCutEdgeCases_data();
	void programCutEdgeCases();
	void markerNames_data();
	void markerNames();
	void markerPlaces_data();
	void markerPlaces();
	void locatorsWithoutAnEventAbove_data();
	void locatorsWithoutAnEventAbove();
	void neverReplacesExistingFiles_data();
	void neverReplacesExistingFiles();
	void refusesWhatCannotBeWritten_data();
	void refusesWhatCannotBeWritten();
	void writerThreadNeverHoldsItsOwner();
};

// Writes smallTake and checks the file through the library's own reader, so the expectations rest
// on what another program would see and not on the JSON text. Names and whole tracks are compared
// first; the later checks of single clips rely on those indexes.
void TestTakeTimeline::readsBackWithOpenTimelineIO()
{
	QTemporaryDir output;
	// A space and a non-ASCII letter must survive the media path.
	const QString media = output.filePath(QStringLiteral("Show Ü"));
	// The media folder is only named and never made, so the write also shows that a timeline does
	// not need its clips to be on disk.
	TimelineFiles written;
	QString error;
	QVERIFY2(writeTakeTimeline(smallTake(media), output.path(), &written, &error), qPrintable(error));
	QCOMPARE(written.timelinePath, output.filePath(QStringLiteral("Take 003 2026-12-16 14-03-22.otio")));

	QString readError;
	const TimelineRead read = readTimeline(written.timelinePath, &readError);
	const otio::Timeline *timeline = read.value;
	QVERIFY2(timeline, qPrintable(readError));
	QCOMPARE(QString::fromStdString(timeline->name()), QStringLiteral("Take 003 2026-12-16 14-03-22"));
	// The start time is optional in the library, so it is checked before the next line
	// dereferences it.
	QVERIFY(timeline->global_start_time());
	QCOMPARE(timecodeOf(*timeline->global_start_time()), QStringLiteral("14:03:22:00"));

	const std::vector<otio::Track *> video = timeline->video_tracks();
	const std::vector<otio::Track *> audio = timeline->audio_tracks();
	QCOMPARE(trackNames(video),
		 (QStringList{QStringLiteral("Stage"), QStringLiteral("Camera"), QStringLiteral("Slides"),
			      QStringLiteral("Program"), QStringLiteral("OBS recording")}));
	// Stage is the only target with recordedAudio set, so Camera and Slides have no audio track,
	// and neither does the program.
	QCOMPARE(trackNames(audio), (QStringList{QStringLiteral("Stage"), QStringLiteral("OBS recording")}));

	// The pause is a gap; the clip left for review points at its working file.
	QCOMPARE(describeTrack(video[0]),
		 (QStringList{QStringLiteral("Clip Stage 01.mkv 0-300"), QStringLiteral("Gap 300-360"),
			      QStringLiteral("Clip Stage 02.mkv 360-600")}));
	// The audio follows the same files and the same pause as the picture.
	QCOMPARE(describeTrack(audio[0]), describeTrack(video[0]));
	QCOMPARE(describeTrack(video[1]),
		 (QStringList{QStringLiteral("Gap 0-60"), QStringLiteral("Clip Camera 01.mkv 60-480")}));
	QCOMPARE(localFile(clipAt(video[1], 1)), media + QStringLiteral("/.working/Camera 01.mkv"));
	QCOMPARE(describeTrack(video[2]), (QStringList{QStringLiteral("Clip Slides 01.mkv 0-600")}));

	// Stage dissolves to Slides at 5 s; back to Stage at 11 s, which was
	// paused until 12 s; Lobby was never recorded.
	QCOMPARE(describeTrack(trackNamed(video, "Program")),
		 (QStringList{QStringLiteral("Clip Stage 01.mkv 0-150"),
			      QStringLiteral("Transition SMPTE_Dissolve 0+15"),
			      QStringLiteral("Clip Slides 01.mkv 150-330"), QStringLiteral("Gap 330-360"),
			      QStringLiteral("Clip Stage 02.mkv 360-420"), QStringLiteral("Gap 420-480"),
			      QStringLiteral("Clip Slides 01.mkv 480-600")}));
	const QStringList obsTrack{QStringLiteral("Gap 0-3"), QStringLiteral("Clip 2026-12-16 14-03-22.mkv 3-600")};
	QCOMPARE(describeTrack(trackNamed(video, "OBS recording")), obsTrack);
	QCOMPARE(describeTrack(trackNamed(audio, "OBS recording")), obsTrack);

	// Media is in its file's own timecode: the time of day of its first
	// frame for a file that carries it, from zero for one without (OBS's
	// own recording never does); a clip's own range is the part of that
	// timecode it shows.
	const otio::Clip *secondStage = clipAt(video[0], 2);
	QVERIFY(secondStage);
	QCOMPARE(localFile(secondStage), media + QStringLiteral("/Stage 02.mkv"));
	const otio::TimeRange media2 = *secondStage->media_reference()->available_range();
	// Stage 02 starts at frame 360, which is 12 s after 14:03:22.
	QCOMPARE(timecodeOf(media2.start_time()), QStringLiteral("14:03:34:00"));
	QCOMPARE(frameCount(media2.duration()), 240);
	const otio::TimeRange cameraMedia = *clipAt(video[1], 1)->media_reference()->available_range();
	QCOMPARE(timecodeOf(cameraMedia.start_time()), QStringLiteral("00:00:00:00"));
	QCOMPARE(frameCount(cameraMedia.duration()), 420);
	// The clip sits at frame 60 of the track but shows its file from the beginning, so its own
	// range starts at zero and not at two seconds.
	QCOMPARE(timecodeOf(clipAt(video[1], 1)->source_range()->start_time()), QStringLiteral("00:00:00:00"));
	const otio::Clip *obsClip = clipAt(trackNamed(video, "OBS recording"), 1);
	QCOMPARE(timecodeOf(obsClip->media_reference()->available_range()->start_time()),
		 QStringLiteral("00:00:00:00"));
	QCOMPARE(frameCount(obsClip->media_reference()->available_range()->duration()), 597);
	const otio::Clip *programSlides = clipAt(trackNamed(video, "Program"), 2);
	QVERIFY(programSlides);
	// Slides 01 began with the take and comes on program at frame 150, and 150 / 30 puts the first
	// shown frame 5 s into the file.
	QCOMPARE(timecodeOf(programSlides->source_range()->start_time()), QStringLiteral("00:00:05:00"));
	QCOMPARE(timecodeOf(programSlides->media_reference()->available_range()->start_time()),
		 QStringLiteral("00:00:00:00"));
	const otio::Clip *programStage = clipAt(trackNamed(video, "Program"), 4);
	QVERIFY(programStage);
	// Child 4 is the return to Stage. The program asked for it at frame 330 but the file starts at
	// 360, so it is shown from its very first frame, whose time of day is 14:03:34.
	QCOMPARE(timecodeOf(programStage->source_range()->start_time()), QStringLiteral("14:03:34:00"));

	// The markers are the timeline's, in time order, on the take's frames.
	QStringList markers;
	// The markers belong to the stack that holds the tracks. smallTake adds Late before Goal, so
	// this order shows that they were sorted; +0 is a mark of no length.
	for (const otio::Marker *marker : timeline->tracks()->markers())
		markers << QStringLiteral("%1 %2+%3 %4")
				   .arg(QString::fromStdString(marker->name()))
				   .arg(frameCount(marker->marked_range().start_time()))
				   .arg(frameCount(marker->marked_range().duration()))
				   .arg(QString::fromStdString(marker->color()));
	QCOMPARE(markers, (QStringList{QStringLiteral("Goal 165+0 RED"), QStringLiteral("Late 450+0 RED")}));

	// An absent mark counts as false here, so the check fails both for a missing mark and for one
	// that says false. The other clips must carry no mark at all.
	QCOMPARE(needsAttentionMark(clipAt(video[1], 1)).value_or(false), true);
	QVERIFY(!needsAttentionMark(clipAt(video[0], 0)));
	QVERIFY(!needsAttentionMark(clipAt(trackNamed(video, "Program"), 0)));

	// Each ISO clip's frame health, where it was counted; OBS's own
	// recording has none.
	QCOMPARE(frameHealth(clipAt(video[1], 1)), QStringLiteral("420/9"));
	// Stage 02 was counted and skipped nothing, which is written as 0. Stage 01 was not counted
	// and has no entry, so unknown stays distinct from none skipped.
	QCOMPARE(frameHealth(clipAt(video[0], 2)), QStringLiteral("240/0"));
	QCOMPARE(frameHealth(clipAt(video[0], 0)), QString());
	QCOMPARE(frameHealth(clipAt(trackNamed(video, "OBS recording"), 1)), QString());
}

// The names hold characters with a meaning in addresses or in JSON. In "A%20B" the escape is part
// of the real folder name, so decoding it would look for "A B", and encoding it again would look
// for "A%2520B".
void TestTakeTimeline::mediaPathsSurviveEveryName_data()
{
	QTest::addColumn<QString>("folder");
	QTest::addColumn<QString>("fileName");
	QTest::newRow("spaces") << QStringLiteral("Show day 1") << QStringLiteral("2026-12-16 14-03-22.mkv");
	QTest::newRow("hash") << QStringLiteral("Take #3") << QStringLiteral("Cam #2 01.mkv");
	QTest::newRow("percent") << QStringLiteral("100% live") << QStringLiteral("Mix 100% 01.mkv");
	QTest::newRow("percent escape") << QStringLiteral("A%20B") << QStringLiteral("Code %41 01.mkv");
	QTest::newRow("query") << QStringLiteral("Q&A? (final)") << QStringLiteral("a;b=c+d 01.mkv");
	QTest::newRow("non-ASCII") << QStringLiteral("Bühne Ü") << QStringLiteral("日本語 カメラ 01.mkv");
	QTest::newRow("JSON escapes") << QStringLiteral("say \"hi\" \\ there") << QStringLiteral("tab\tin name.mkv");
	QTest::newRow("address lookalike") << QStringLiteral("file:") << QStringLiteral("x%2Fy.mkv");
}

// Each file is found by Kdenlive's import and read back by OpenTimelineIO
// as the very path it was saved at, whatever its folder and name hold.
void TestTakeTimeline::mediaPathsSurviveEveryName()
{
	QFETCH(QString, folder);
	QFETCH(QString, fileName);
	QTemporaryDir output;
	const QString media = output.filePath(folder);
	// Unlike in the test above, the folder and both files really exist, because the check below
	// asks the disk whether each path read back leads to a file.
	QVERIFY(QDir().mkpath(media));
	const QString clipPath = media + QLatin1Char('/') + fileName;
	const QString obsPath = media + QStringLiteral("/OBS ") + fileName;
	for (const QString &path : {clipPath, obsPath}) {
		QFile file(path);
		QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
	}

	TakeTimeline take;
	take.startedAt = QDateTime(QDate(2026, 12, 16), QTime(14, 3, 22));
	take.name = takeName(3, take.startedAt);
	take.frameRate = {30, 1};
	TakeTarget stage = sceneTarget(QStringLiteral("Stage"), {clipFile(clipPath, 0, 89)});
	// Recorded audio makes the same file appear on more than one track, so the path is checked on
	// video, audio and program alike.
	stage.recordedAudio = true;
	take.targets = {stage};
	take.programChanges = {programChange(0, "Stage")};
	take.obsRecording = ObsRecording{obsPath, 0, at30(89)};
	TimelineFiles written;
	QString error;
	QVERIFY2(writeTakeTimeline(take, output.path(), &written, &error), qPrintable(error));

	QString readError;
	const TimelineRead read = readTimeline(written.timelinePath, &readError);
	const otio::Timeline *timeline = read.value;
	QVERIFY2(timeline, qPrintable(readError));
	QStringList found;
	for (const auto &clip : timeline->find_clips()) {
		const auto *reference = dynamic_cast<const otio::ExternalReference *>(clip->media_reference());
		QVERIFY(reference);
		// The path is resolved from the timeline's own location, so a relative reference would
		// pass as well, provided it leads to the right file.
		const QString path = kdenliveMediaPath(reference->target_url(), written.timelinePath);
		QVERIFY2(QFileInfo::exists(path), qPrintable(path));
		found << path;
	}
	// A file comes up once for each track it is used on, and the order in which clips are found is
	// not under test, so both lists are reduced to sorted, distinct paths.
	found.removeDuplicates();
	found.sort();
	QStringList expected{clipPath, obsPath};
	expected.sort();
	QCOMPARE(found, expected);
}

// 25 fps from 09:00:00: Wide, a one-second dissolve to Close, a fade to the
// unrecorded Break, a cut to Guest (whose clip began at 4 s) and a dissolve
// back to Wide. Wide and Close carry their own timecode, Guest does not and
// counts from zero; three markers are locators under their events.
void TestTakeTimeline::edlListsTheProgramCut()
{
	TakeTimeline take;
	take.name = QStringLiteral("Take 001 2026-12-16 09-00-00");
	take.startedAt = QDateTime(QDate(2026, 12, 16), QTime(9, 0));
	take.frameRate = {25, 1};
	take.endNs = 10 * second;
	// Needed because clipFile counts at 30 fps. At 25 fps a frame is exactly 40000000 ns, so these
	// times carry no rounding.
	const auto clipAt25 = [](const char *path, int64_t first, int64_t last, bool timecode) {
		TakeClip clip;
		clip.savedPath = QString::fromUtf8(path);
		clip.firstFrameNs = first * second / 25;
		clip.lastFrameNs = last * second / 25;
		clip.carriesTimecode = timecode;
		return clip;
	};
	take.targets = {sceneTarget(QStringLiteral("Wide"), {clipAt25("/show/Wide.mkv", 0, 249, true)}),
			sceneTarget(QStringLiteral("Close"), {clipAt25("/show/Close.mkv", 0, 249, true)}),
			sceneTarget(QStringLiteral("Guest"), {clipAt25("/show/Guest.mkv", 100, 249, false)})};
	// The odd frames test the last field of the locators: 5 s and one frame is 09:00:05:01, and 9
	// s and twelve frames is 09:00:09:12.
	take.markers = {{QStringLiteral("Goal"), second},
			{QStringLiteral("Penalty"), 5 * second + second / 25},
			{QStringLiteral("Final whistle"), 9 * second + 12 * second / 25}};
	// The third value is the transition's duration, which the EDL writes in frames: one second is
	// 025, a fifth of a second is 005 and two fifths are 010.
	take.programChanges = {{0, QStringLiteral("Wide"), 0},
			       {2 * second, QStringLiteral("Close"), second},
			       {4 * second, QStringLiteral("Break"), second / 5},
			       {6 * second, QStringLiteral("Guest"), 0},
			       {8 * second, QStringLiteral("Wide"), 2 * second / 5}};

	const QString edl = takeEdlText(take);
	QVERIFY(edl.startsWith(QStringLiteral("TITLE: Take 001 2026-12-16 09-00-00\nFCM: NON-DROP FRAME\n\n")));
	// The four times are source in and out, then record in and out. A dissolve takes two lines: a
	// cut of no length that names the outgoing clip, then the incoming one with its D count.
	// Guest's file begins at 4 s, so going on program at 6 s reads 00:00:02:00 in the source. A
	// file keeps its reel name when it returns, as Wide does in event 5. Black is BL, counts from
	// zero and has no TO CLIP NAME.
	const QList<QStringList> expected{
		{QStringLiteral("001  TAND001  V     C        09:00:00:00 09:00:02:00 09:00:00:00 09:00:02:00"),
		 QStringLiteral("* FROM CLIP NAME: Wide.mkv"), QStringLiteral("* LOC: 09:00:01:00 RED Goal")},
		{QStringLiteral("002  TAND001  V     C        09:00:02:00 09:00:02:00 09:00:02:00 09:00:02:00"),
		 QStringLiteral("002  TAND002  V     D 025    09:00:02:00 09:00:04:00 09:00:02:00 09:00:04:00"),
		 QStringLiteral("* FROM CLIP NAME: Wide.mkv"), QStringLiteral("* TO CLIP NAME: Close.mkv")},
		{QStringLiteral("003  TAND002  V     C        09:00:04:00 09:00:04:00 09:00:04:00 09:00:04:00"),
		 QStringLiteral("003  BL       V     D 005    00:00:00:00 00:00:02:00 09:00:04:00 09:00:06:00"),
		 QStringLiteral("* FROM CLIP NAME: Close.mkv"), QStringLiteral("* LOC: 09:00:05:01 RED Penalty")},
		{QStringLiteral("004  TAND003  V     C        00:00:02:00 00:00:04:00 09:00:06:00 09:00:08:00"),
		 QStringLiteral("* FROM CLIP NAME: Guest.mkv")},
		{QStringLiteral("005  TAND003  V     C        00:00:04:00 00:00:04:00 09:00:08:00 09:00:08:00"),
		 QStringLiteral("005  TAND001  V     D 010    09:00:08:00 09:00:10:00 09:00:08:00 09:00:10:00"),
		 QStringLiteral("* FROM CLIP NAME: Guest.mkv"), QStringLiteral("* TO CLIP NAME: Wide.mkv"),
		 QStringLiteral("* LOC: 09:00:09:12 RED Final whistle")},
	};
	const QList<QStringList> events = edlEvents(edl);
	// The count is compared first, so that the loop can index both lists by the same number.
	QCOMPARE(events.size(), expected.size());
	for (qsizetype index = 0; index < expected.size(); index++)
		QCOMPARE(events[index], expected[index]);
}

// One second of one clip on program from 00:10:00 of the day.
void TestTakeTimeline::edlCountsInTheCanvasRate_data()
{
	QTest::addColumn<int>("numerator");
	QTest::addColumn<int>("denominator");
	// The whole number that timecode counts per second, 30 for 29.97. The test uses it to make the
	// clip exactly one second of timecode long.
	QTest::addColumn<int>("framesInASecond");
	QTest::addColumn<QString>("modeLine");
	QTest::addColumn<QString>("eventLine");
	// The start is the time of day turned into frames. Ten minutes at 29.97 are 17982 frames, the
	// first frame of drop-frame minute 10, so that row starts at 00:10:00;00. At 23.976 they are
	// 14385.6, rounded to 14386, which is 599 x 24 + 10 and so reads 00:09:59:10.
	QTest::newRow("25") << 25 << 1 << 25 << QStringLiteral("FCM: NON-DROP FRAME")
			    << QStringLiteral(
				       "001  TAND001  V     C        00:10:00:00 00:10:01:00 00:10:00:00 00:10:01:00");
	QTest::newRow("29.97")
		<< 30000 << 1001 << 30 << QStringLiteral("FCM: DROP FRAME")
		<< QStringLiteral("001  TAND001  V     C        00:10:00;00 00:10:01;00 00:10:00;00 00:10:01;00");
	QTest::newRow("59.94")
		<< 60000 << 1001 << 60 << QStringLiteral("FCM: DROP FRAME")
		<< QStringLiteral("001  TAND001  V     C        00:10:00;00 00:10:01;00 00:10:00;00 00:10:01;00");
	// 600 s are 14385.6 frames at 23.976, counted without dropping.
	QTest::newRow("23.976")
		<< 24000 << 1001 << 24 << QStringLiteral("FCM: NON-DROP FRAME")
		<< QStringLiteral("001  TAND001  V     C        00:09:59:10 00:10:00:10 00:09:59:10 00:10:00:10");
}

void TestTakeTimeline::edlCountsInTheCanvasRate()
{
	QFETCH(int, numerator);
	QFETCH(int, denominator);
	QFETCH(int, framesInASecond);
	QFETCH(QString, modeLine);
	QFETCH(QString, eventLine);
	TakeTimeline take;
	take.name = QStringLiteral("Rate");
	take.startedAt = QDateTime(QDate(2026, 12, 16), QTime(0, 10));
	take.frameRate = {numerator, denominator};
	TakeClip clip;
	clip.savedPath = QStringLiteral("/show/Wide.mkv");
	// The time of the last of those frames; the first stays at its default. At 29.97 it is 29 x
	// 1001 / 30000 s, or 967633333 ns. Multiplying before dividing keeps the fraction, and
	// `second` makes the product 64-bit.
	clip.lastFrameNs = (framesInASecond - 1) * second * denominator / numerator;
	clip.carriesTimecode = true;
	take.targets = {sceneTarget(QStringLiteral("Wide"), {clip})};
	take.programChanges = {{0, QStringLiteral("Wide"), 0}};

	const QStringList lines = takeEdlText(take).split(QLatin1Char('\n'));
	QVERIFY(lines.size() > 3);
	QCOMPARE(lines[1], modeLine);
	QCOMPARE(lines[3], eventLine);
}

// Drop-frame leaves out numbers, not frames: 2 per minute at 29.97 and 4 at 59.94, except in every
// tenth minute. Ten minutes therefore hold 18000 - 9 x 2 = 17982 frames, an hour 6 x 17982 =
// 107892, and a day 24 times that, where the count wraps to zero. At 59.94 the same sums give
// 35964 and 215784.
void TestTakeTimeline::timecodeAtBoundaries_data()
{
	QTest::addColumn<int>("numerator");
	QTest::addColumn<int>("denominator");
	QTest::addColumn<qint64>("frame");
	QTest::addColumn<QString>("timecode");
	const auto row = [](const char *name, int numerator, int denominator, qint64 frame, const char *timecode) {
		QTest::newRow(name) << numerator << denominator << frame << QString::fromLatin1(timecode);
	};
	row("29.97 start", 30000, 1001, 0, "00:00:00;00");
	row("29.97 last of minute 0", 30000, 1001, 1799, "00:00:59;29");
	// Frame 1800 is the first of minute 1 and gets the number 1802, since ;00 and ;01 are passed
	// over.
	row("29.97 minute 1 skips ;00 and ;01", 30000, 1001, 1800, "00:01:00;02");
	row("29.97 last before minute 10", 30000, 1001, 17981, "00:09:59;29");
	row("29.97 minute 10 keeps ;00", 30000, 1001, 17982, "00:10:00;00");
	row("29.97 minute 11 skips again", 30000, 1001, 17982 + 1800, "00:11:00;02");
	row("29.97 one hour", 30000, 1001, 107892, "01:00:00;00");
	row("29.97 a day wraps", 30000, 1001, 107892 * 24, "00:00:00;00");
	row("59.94 last of minute 0", 60000, 1001, 3599, "00:00:59;59");
	row("59.94 minute 1 skips ;00 to ;03", 60000, 1001, 3600, "00:01:00;04");
	row("59.94 minute 10 keeps ;00", 60000, 1001, 35964, "00:10:00;00");
	row("59.94 one hour", 60000, 1001, 215784, "01:00:00;00");
	row("25 last of minute 0", 25, 1, 1499, "00:00:59:24");
	row("25 minute 1", 25, 1, 1500, "00:01:00:00");
	row("25 a day wraps", 25, 1, 25 * 86400 + 1, "00:00:00:01");
	row("30 minute 1 skips nothing", 30, 1, 1800, "00:01:00:00");
	row("30 last of the day", 30, 1, 30 * 86400 - 1, "23:59:59:29");
	row("23.976 is not drop-frame", 24000, 1001, 1440, "00:01:00:00");
	// 24 x 3600 frames fill an hour of numbers, although at 23.976 they last 3603.6 s. Without
	// dropping, timecode and clock drift apart.
	row("23.976 one hour of numbers", 24000, 1001, 86400, "01:00:00:00");
	// Negative frames are held at zero and do not wrap back into the day before.
	row("before midnight counts as midnight", 25, 1, -5, "00:00:00:00");
	// A rate of zero gives an empty string, so there is no division by it.
	row("no rate, no timecode", 0, 1, 25, "");
}

void TestTakeTimeline::timecodeAtBoundaries()
{
	QFETCH(int, numerator);
	QFETCH(int, denominator);
	QFETCH(qint64, frame);
	QFETCH(QString, timecode);
	QCOMPARE(frameTimecode(frame, {numerator, denominator}), timecode);
}

// OpenTime's own drop-frame conversion as a second opinion, frame by frame
// over the first twenty minutes and in steps over a day.
void TestTakeTimeline::dropFrameAgreesWithOpenTime()
{
	for (const FrameRate rate : {FrameRate{30000, 1001}, FrameRate{60000, 1001}}) {
		const double perSecond = static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
		// The nominal rate, 30 or 60.
		const int64_t base = rate.numerator / 1000;
		// The number of frames in a day of drop-frame timecode. base / 15 is the 2 or 4 numbers
		// dropped in nine minutes out of ten, and a day has 144 blocks of ten minutes: at 29.97
		// that is 17982 x 144 = 2589408.
		const int64_t day = (base * 600 - base / 15 * 9) * 144;
		std::vector<int64_t> frames;
		// Twenty nominal minutes are 36000 frames at 29.97, enough to pass both frame 17982 and
		// frame 35964, where a tenth minute begins and nothing is dropped.
		for (int64_t frame = 0; frame < base * 60 * 20; frame++)
			frames.push_back(frame);
		// 997 is a prime, so the samples land on changing places within the second and the minute.
		// The day's end is left out, so wrapping is not compared here.
		for (int64_t frame = 0; frame < day; frame += 997)
			frames.push_back(frame);
		for (const int64_t frame : frames) {
			// Drop-frame is forced, so the library does not have to infer it from a rate given as
			// a rounded double.
			const std::string expected =
				otio::RationalTime(static_cast<double>(frame), perSecond)
					.to_timecode(perSecond, opentime::IsDropFrameRate::ForceYes);
			const QString timecode = frameTimecode(frame, rate);
			// Compared by hand so that a failure names the frame and the rate, which a plain
			// QCOMPARE of two strings would not show.
			if (timecode != QString::fromStdString(expected))
				QFAIL(qPrintable(QStringLiteral("frame %1 at %2: %3, OpenTime says %4")
							 .arg(frame)
							 .arg(perSecond)
							 .arg(timecode, QString::fromStdString(expected))));
		}
	}
}

// frameAt rounds to the nearest frame and holds negative times at 0. A 29.97 frame lasts
// 33366666.7 ns, so its half lies between 16683333, which is still frame 0, and 16683334, which is
// frame 1. The long rows guard the 64-bit range: a day in nanoseconds times 60000 is about 5.2e18,
// not far below the limit of 9.2e18.
void TestTakeTimeline::takeClockToFrames_data()
{
	QTest::addColumn<qint64>("ns");
	QTest::addColumn<int>("numerator");
	QTest::addColumn<int>("denominator");
	QTest::addColumn<qint64>("frame");
	QTest::newRow("start") << qint64(0) << 30000 << 1001 << qint64(0);
	QTest::newRow("before the start") << qint64(-40000000) << 25 << 1 << qint64(0);
	QTest::newRow("one 29.97 frame") << qint64(33366667) << 30000 << 1001 << qint64(1);
	QTest::newRow("just under half a frame") << qint64(16683333) << 30000 << 1001 << qint64(0);
	QTest::newRow("just over half a frame") << qint64(16683334) << 30000 << 1001 << qint64(1);
	QTest::newRow("a third of a second at 30") << qint64(333333333) << 30 << 1 << qint64(10);
	QTest::newRow("a day at 59.94") << qint64(86400) * second << 60000 << 1001 << qint64(5178821);
	QTest::newRow("a week at 120") << qint64(604800) * second << 120 << 1 << qint64(72576000);
}

void TestTakeTimeline::takeClockToFrames()
{
	QFETCH(qint64, ns);
	QFETCH(int, numerator);
	QFETCH(int, denominator);
	QFETCH(qint64, frame);
	QCOMPARE(frameAt(ns, {numerator, denominator}), frame);
}

// Program cuts at 30 fps; pieces read "<file> <start>-<end> [dissolve n]".
void TestTakeTimeline::programCutEdgeCases_data()
{
	QTest::addColumn<TakeTimeline>("take");
	QTest::addColumn<QStringList>("pieces");
	// Sets only what planning a program cut needs; the name and the start time stay at their
	// defaults.
	const auto take = [](std::vector<TakeTarget> targets, std::vector<ProgramChange> changes, int64_t endFrame) {
		TakeTimeline result;
		result.frameRate = {30, 1};
		result.targets = std::move(targets);
		result.programChanges = std::move(changes);
		result.endNs = at30(endFrame);
		return result;
	};
	// Holds 100 frames, half of what the others do, so a cut near frame 100 leaves little or
	// nothing of it to dissolve from.
	const TakeTarget a = sceneTarget(QStringLiteral("A"), {clipFile(QStringLiteral("/m/A.mkv"), 0, 99)});
	const TakeTarget longA = sceneTarget(QStringLiteral("A"), {clipFile(QStringLiteral("/m/A.mkv"), 0, 199)});
	const TakeTarget b = sceneTarget(QStringLiteral("B"), {clipFile(QStringLiteral("/m/B.mkv"), 0, 199)});
	const TakeTarget c = sceneTarget(QStringLiteral("C"), {clipFile(QStringLiteral("/m/C.mkv"), 0, 199)});

	// After the cut at 90, A still holds frames 90 to 99, so only 10 of the 30 frames asked for
	// can be mixed.
	QTest::newRow("dissolve shortened to what the outgoing file holds")
		<< take({a, b}, {programChange(0, "A"), programChange(90, "B", 30)}, 200)
		<< QStringList{QStringLiteral("A.mkv 0-90"), QStringLiteral("B.mkv 90-200 dissolve 10")};
	QTest::newRow("outgoing file ends at the cut: a plain cut")
		<< take({a, b}, {programChange(0, "A"), programChange(100, "B", 30)}, 200)
		<< QStringList{QStringLiteral("A.mkv 0-100"), QStringLiteral("B.mkv 100-200")};
	// C takes over at 110, ten frames after the dissolve to B began, so B's transition cannot run
	// for its 30.
	QTest::newRow("dissolve shortened to the next switch")
		<< take({longA, b, c}, {programChange(0, "A"), programChange(100, "B", 30), programChange(110, "C")},
			200)
		<< QStringList{QStringLiteral("A.mkv 0-100"), QStringLiteral("B.mkv 100-110 dissolve 10"),
			       QStringLiteral("C.mkv 110-200")};
	QTest::newRow("dissolve from an unrecorded scene fades in from black")
		<< take({b}, {programChange(0, "X"), programChange(50, "B", 10)}, 200)
		<< QStringList{QStringLiteral("black 0-50"), QStringLiteral("B.mkv 50-200 dissolve 10")};
	QTest::newRow("switch to the scene already on program is no cut")
		<< take({longA}, {programChange(0, "A"), programChange(50, "A", 10)}, 200)
		<< QStringList{QStringLiteral("A.mkv 0-200")};
	// One nanosecond later still rounds to frame 50, so B would have a length of zero and gives
	// way to C. The changes are written out because programChange takes whole frames only.
	QTest::newRow("two switches within one frame: the later one showed")
		<< take({longA, b, c},
			{programChange(0, "A"),
			 {at30(50), QStringLiteral("B"), 0},
			 {at30(50) + 1, QStringLiteral("C"), 0}},
			200)
		<< QStringList{QStringLiteral("A.mkv 0-50"), QStringLiteral("C.mkv 50-200")};
	QTest::newRow("program begins at the first switch")
		<< take({longA}, {programChange(40, "A")}, 200) << QStringList{QStringLiteral("A.mkv 40-200")};
	QTest::newRow("switch before the start counts from the start")
		<< take({longA}, {{-second, QStringLiteral("A"), 0}}, 200)
		<< QStringList{QStringLiteral("A.mkv 0-200")};
	QTest::newRow("black after the last recorded frame is left out")
		<< take({a}, {programChange(0, "A")}, 200) << QStringList{QStringLiteral("A.mkv 0-100")};
	// The lambda is called on the spot to get a copy of longA that differs only in isScene, so the
	// empty result can come from nothing else.
	QTest::newRow("a source of the same name is not the program scene") << take({[&]() {
											    TakeTarget source = longA;
											    source.isScene = false;
											    return source;
										    }()},
										    {programChange(0, "A")}, 200)
									    << QStringList{};
	// Both files hold frame 99. The first keeps it and the second enters at 100, so the pieces do
	// not overlap.
	QTest::newRow("restarted clip overlapping its predecessor by a frame starts after it")
		<< take({sceneTarget(QStringLiteral("A"), {clipFile(QStringLiteral("/m/A 01.mkv"), 0, 99),
							   clipFile(QStringLiteral("/m/A 02.mkv"), 99, 199)})},
			{programChange(0, "A")}, 200)
		<< QStringList{QStringLiteral("A 01.mkv 0-100"), QStringLiteral("A 02.mkv 100-200")};
}

void TestTakeTimeline::programCutEdgeCases()
{
	QFETCH(TakeTimeline, take);
	QFETCH(QStringList, pieces);
	QStringList described;
	// The loop runs over a data member of the returned plan, which keeps the whole temporary plan
	// alive until the loop ends. If `program` became a function returning a reference, the plan
	// would need a variable of its own.
	for (const ProgramPiece &piece : planTake(take).program)
		described << describePiece(piece);
	QCOMPARE(described, pieces);
}

// Runs of white space, line and paragraph separators included, become one space and are cut off at
// the ends. The number is used only when nothing is left, which is why "Goal" with number 7 stays
// "Goal".
void TestTakeTimeline::markerNames_data()
{
	QTest::addColumn<QString>("asked");
	QTest::addColumn<int>("number");
	QTest::addColumn<QString>("name");
	QTest::newRow("none: numbered") << QString() << 1 << QStringLiteral("Marker 1");
	QTest::newRow("spaces only: numbered") << QStringLiteral("  \t ") << 3 << QStringLiteral("Marker 3");
	QTest::newRow("line separator only: numbered") << QStringLiteral("\u2028") << 2 << QStringLiteral("Marker 2");
	QTest::newRow("as asked") << QStringLiteral("Goal") << 7 << QStringLiteral("Goal");
	QTest::newRow("spaces around dropped") << QStringLiteral("  Goal  ") << 1 << QStringLiteral("Goal");
	// A line break would end the EDL's locator line early.
	QTest::newRow("on one line") << QStringLiteral("Goal\r\nby\tN\u00b0 9\u2029") << 1
				     << QStringLiteral("Goal by N\u00b0 9");
	QTest::newRow("letters of any language")
		<< QStringLiteral("Tor f\u00fcr \u6771\u4eac") << 1 << QStringLiteral("Tor f\u00fcr \u6771\u4eac");
}

void TestTakeTimeline::markerNames()
{
	QFETCH(QString, asked);
	QFETCH(int, number);
	QFETCH(QString, name);
	QCOMPARE(markerName(asked, number), name);
}

// A marker's frame, its time-of-day timecode and the seconds of that frame.
void TestTakeTimeline::markerPlaces_data()
{
	QTest::addColumn<int>("numerator");
	QTest::addColumn<int>("denominator");
	QTest::addColumn<QTime>("startedAt");
	QTest::addColumn<qint64>("atNs");
	QTest::addColumn<qint64>("frame");
	QTest::addColumn<QString>("timecode");
	QTest::addColumn<double>("seconds");
	const QTime afternoon(14, 3, 22);
	QTest::newRow("at the start") << 30 << 1 << afternoon << qint64(0) << qint64(0) << QStringLiteral("14:03:22:00")
				      << 0.0;
	QTest::newRow("30 fps") << 30 << 1 << afternoon << qint64(30333333333) << qint64(910)
				<< QStringLiteral("14:03:52:10") << 30.333;
	QTest::newRow("rounded to the nearer frame")
		<< 25 << 1 << afternoon << qint64(1030000000) << qint64(26) << QStringLiteral("14:03:23:01") << 1.04;
	QTest::newRow("29.97 drop-frame") << 30000 << 1001 << QTime(0, 10) << qint64(1001000000) << qint64(30)
					  << QStringLiteral("00:10:01;00") << 1.001;
	// 59 s at 59.94 is frame 3536 of the day, and 64 more make 3600, the first frame of minute 1,
	// whose number is ;04.
	QTest::newRow("59.94 across a dropped minute") << 60000 << 1001 << QTime(0, 0, 59) << qint64(1067733333)
						       << qint64(64) << QStringLiteral("00:01:00;04") << 1.068;
	QTest::newRow("past midnight wraps") << 25 << 1 << QTime(23, 59, 59) << qint64(2000000000) << qint64(50)
					     << QStringLiteral("00:00:01:00") << 2.0;
	QTest::newRow("before the start is its first frame")
		<< 30 << 1 << afternoon << qint64(-5000000) << qint64(0) << QStringLiteral("14:03:22:00") << 0.0;
}

void TestTakeTimeline::markerPlaces()
{
	QFETCH(int, numerator);
	QFETCH(int, denominator);
	QFETCH(QTime, startedAt);
	QFETCH(qint64, atNs);
	TakeTimeline take;
	take.frameRate = {numerator, denominator};
	take.startedAt = QDateTime(QDate(2026, 12, 16), startedAt);
	const MarkerPlace place = markerPlace(take, atNs);
	// QTEST wants the value's type to match the column's exactly. The cast covers platforms where
	// int64_t is not the same type as qint64.
	QTEST(qint64(place.frame), "frame");
	QTEST(place.timecode, "timecode");
	QTEST(place.seconds, "seconds");
}

// Locators go under the event they fall in; one before the first event goes
// under it, and a take whose program recorded nothing has them after the
// header.
void TestTakeTimeline::locatorsWithoutAnEventAbove_data()
{
	QTest::addColumn<bool>("sceneRecorded");
	QTest::addColumn<QString>("edl");
	QTest::newRow("before the first event")
		<< true
		<< QStringLiteral("TITLE: Locators\nFCM: NON-DROP FRAME\n\n"
				  "001  TAND001  V     C        00:00:01:00 00:00:04:00 10:00:02:00 10:00:05:00\n"
				  "* FROM CLIP NAME: Wide.mkv\n* LOC: 10:00:01:00 RED Early\n"
				  "* LOC: 10:00:03:00 RED Marker 2\n");
	QTest::newRow("no event") << false
				  << QStringLiteral("TITLE: Locators\nFCM: NON-DROP FRAME\n"
						    "* LOC: 10:00:01:00 RED Early\n* LOC: 10:00:03:00 RED Marker 2\n");
}

void TestTakeTimeline::locatorsWithoutAnEventAbove()
{
	QFETCH(bool, sceneRecorded);
	TakeTimeline take;
	take.name = QStringLiteral("Locators");
	take.startedAt = QDateTime(QDate(2026, 12, 16), QTime(10, 0));
	take.frameRate = {30, 1};
	take.endNs = 5 * second;
	TakeTarget wide = sceneTarget(QStringLiteral("Wide"), {clipFile(QStringLiteral("/show/Wide.mkv"), 30, 149)});
	// Turned into a plain source, Wide no longer matches the program change, which leaves the
	// program without any recorded piece.
	wide.isScene = sceneRecorded;
	take.targets = {wide};
	// The unrecorded Lobby first: the program's first event starts at 2 s.
	take.programChanges = {programChange(0, "Lobby"), programChange(60, "Wide")};
	// The later marker comes first, so the expected text also depends on the locators being sorted
	// by time.
	take.markers = {{QStringLiteral("Marker 2"), 3 * second}, {QStringLiteral("Early"), second}};
	QTEST(takeEdlText(take), "edl");
}

// The two files share one base name, and a number is used only if both of its names are free. In
// the last row "(2).otio" is free but "(2).edl" is not, so both files move on to (3).
void TestTakeTimeline::neverReplacesExistingFiles_data()
{
	QTest::addColumn<QStringList>("existing");
	QTest::addColumn<QString>("expectedName");
	QTest::newRow("free") << QStringList{} << QStringLiteral("Take 003 2026-12-16 14-03-22");
	QTest::newRow("timeline present") << QStringList{QStringLiteral("Take 003 2026-12-16 14-03-22.otio")}
					  << QStringLiteral("Take 003 2026-12-16 14-03-22 (2)");
	QTest::newRow("EDL present, both move on") << QStringList{QStringLiteral("Take 003 2026-12-16 14-03-22.edl")}
						   << QStringLiteral("Take 003 2026-12-16 14-03-22 (2)");
	QTest::newRow("first number's timeline, second number's EDL")
		<< QStringList{QStringLiteral("Take 003 2026-12-16 14-03-22.otio"),
			       QStringLiteral("Take 003 2026-12-16 14-03-22 (2).edl")}
		<< QStringLiteral("Take 003 2026-12-16 14-03-22 (3)");
}

void TestTakeTimeline::neverReplacesExistingFiles()
{
	QFETCH(QStringList, existing);
	QFETCH(QString, expectedName);
	QTemporaryDir output;
	for (const QString &name : existing) {
		QFile file(output.filePath(name));
		// The known content lets the test show later that the file was left as it was, not merely
		// that a file of that name still exists.
		QVERIFY(file.open(QIODevice::WriteOnly) && file.write("keep") == 4);
	}

	TimelineFiles written;
	QString error;
	QVERIFY2(writeTakeTimeline(smallTake(QStringLiteral("/show")), output.path(), &written, &error),
		 qPrintable(error));
	QCOMPARE(written.timelinePath, output.filePath(expectedName + QStringLiteral(".otio")));
	QCOMPARE(written.edlPath, output.filePath(expectedName + QStringLiteral(".edl")));
	for (const QString &name : existing) {
		QFile file(output.filePath(name));
		QVERIFY(file.open(QIODevice::ReadOnly));
		QCOMPARE(file.readAll(), QByteArray("keep"));
	}
	QFile edl(written.edlPath);
	QVERIFY(edl.open(QIODevice::ReadOnly));
	// The title is the take's name and does not pick up the "(2)" of the file name.
	QVERIFY(edl.readAll().startsWith("TITLE: Take 003 2026-12-16 14-03-22\n"));
	// No part file or name marker stays behind.
	QStringList expectedEntries = existing;
	expectedEntries << expectedName + QStringLiteral(".otio") << expectedName + QStringLiteral(".edl");
	expectedEntries.sort();
	QCOMPARE(entriesOf(output.path()), expectedEntries);
}

// Each row breaks one thing. The folder column is a keyword for the test: empty means the good
// output folder, "relative" a path that is not absolute, and the rest a name beside the output
// folder. "../Take" is refused as a name because it would lead out of the folder chosen.
void TestTakeTimeline::refusesWhatCannotBeWritten_data()
{
	QTest::addColumn<QString>("folder");
	QTest::addColumn<QString>("name");
	QTest::addColumn<int>("numerator");
	QTest::addColumn<QString>("errorPart");
	QTest::newRow("missing folder") << QStringLiteral("missing") << QStringLiteral("Take") << 30
					<< QStringLiteral("output folder");
	QTest::newRow("a file, not a folder")
		<< QStringLiteral("file") << QStringLiteral("Take") << 30 << QStringLiteral("output folder");
	QTest::newRow("relative folder") << QStringLiteral("relative") << QStringLiteral("Take") << 30
					 << QStringLiteral("output folder");
	QTest::newRow("no name") << QString() << QString() << 30 << QStringLiteral("name");
	QTest::newRow("name with a folder in it")
		<< QString() << QStringLiteral("../Take") << 30 << QStringLiteral("name");
	QTest::newRow("no frame rate") << QString() << QStringLiteral("Take") << 0 << QStringLiteral("frame rate");
}

void TestTakeTimeline::refusesWhatCannotBeWritten()
{
	QFETCH(QString, folder);
	QFETCH(QString, name);
	QFETCH(int, numerator);
	QFETCH(QString, errorPart);
	QTemporaryDir parent;
	QVERIFY(QDir(parent.path()).mkdir(QStringLiteral("output")));
	// A plain file for the row that passes a file where a folder is expected.
	QFile file(parent.filePath(QStringLiteral("file")));
	QVERIFY(file.open(QIODevice::WriteOnly));
	file.close();
	QString outputFolder = parent.filePath(QStringLiteral("output"));
	if (folder == QLatin1String("relative"))
		outputFolder = QStringLiteral("output");
	else if (!folder.isEmpty())
		outputFolder = parent.filePath(folder);
	TakeTimeline take = smallTake(QStringLiteral("/show"));
	take.name = name;
	take.frameRate = {numerator, 1};

	TimelineFiles written;
	QString error;
	QVERIFY(!writeTakeTimeline(take, outputFolder, &written, &error));
	// The message has to name the cause that the row set up, so a refusal for some other reason
	// does not pass.
	QVERIFY2(error.contains(errorPart), qPrintable(error));
	// On failure the caller gets no paths, so it cannot report files that were not made, and the
	// output folder holds nothing, hidden entries included.
	QVERIFY(written.timelinePath.isEmpty() && written.edlPath.isEmpty());
	QCOMPARE(entriesOf(parent.filePath(QStringLiteral("output"))), QStringList());
}

// The timeline is written on a thread of its own and reported on its
// owner's thread, or at once to an owner that waits for it (OBS closing); an
// owner gone before the report hears nothing; and no owner waits for a
// writer longer than BoundedWorker's bound, whatever the disk does.
void TestTakeTimeline::writerThreadNeverHoldsItsOwner()
{
	QTemporaryDir folder;
	QObject owner;
	// Shared between the test and the copies of the listener that the tasks hold, so a late call
	// still has something valid to write to.
	struct Heard {
		int reports = 0;
		bool onOwnerThread = false;
		TimelineWriteResult result;
	};
	auto heard = std::make_shared<Heard>();
	const auto listen = [heard](const TimelineWriteResult &result) {
		heard->reports++;
		heard->onOwnerThread = QThread::currentThread() == qApp->thread();
		heard->result = result;
	};

	// The report needs the owner's event loop, which QTRY_COMPARE keeps running while it waits; a
	// plain comparison here would come too early.
	new TakeTimelineTask(smallTake(folder.path()), folder.path(), listen, &owner);
	QTRY_COMPARE(heard->reports, 1);
	QVERIFY(heard->onOwnerThread);
	QVERIFY2(heard->result.written, qPrintable(heard->result.errorText));
	QVERIFY(QFileInfo(heard->result.files.edlPath).isFile());

	auto *waited = new TakeTimelineTask(smallTake(folder.path()), folder.path(), listen, &owner);
	// The event loop has not run between this call and the count below, so the second report must
	// have been made inside finishWithin itself.
	QVERIFY(waited->finishWithin(5000));
	QCOMPARE(heard->reports, 2);
	QVERIFY(heard->result.written);
	// Delivers whatever is still queued. A task that reported once from the wait and again through
	// the event loop would now show a count of three.
	QCoreApplication::processEvents();
	QCOMPARE(heard->reports, 2);

	{
		// Goes out of scope right after the task is started, so the owner is gone before the event
		// loop has had a chance to deliver a report to it.
		QObject shortLived;
		new TakeTimelineTask(smallTake(folder.path()), folder.path(), listen, &shortLived);
	}
	// Runs the event loop for a while, so that a report wrongly kept for the vanished owner would
	// arrive and be counted.
	QTest::qWait(100);
	QCOMPARE(heard->reports, 2);

	// A writer the disk holds: its owner waits for it no longer than the
	// bound, and the writer finishes later with what it owns.
	struct Gate {
		std::mutex lock;
		std::condition_variable opened;
		bool open = false;
		bool passed = false;
	};
	auto gate = std::make_shared<Gate>();
	QElapsedTimer destroying;
	{
		// The worker's function holds its own shared pointer to the gate, because it goes on using
		// the gate after `held` is gone.
		BoundedWorker held([gate]() {
			std::unique_lock<std::mutex> hold(gate->lock);
			// The wait releases the mutex while it sleeps, so the test can take it to open the
			// gate. The condition makes a spurious wake-up harmless, and also a gate opened before
			// the wait began.
			gate->opened.wait(hold, [&gate]() { return gate->open; });
			gate->passed = true;
		});
		QVERIFY(!held.waitFor(50));
		// Started as the last step of the block, so what it measures is the destructor of `held`,
		// which runs at the closing brace while the gate is still shut.
		destroying.start();
	}
	// The extra 1000 ms is slack for a busy machine. A destructor that waited for the writer
	// without a bound would hang here, as the gate opens only afterwards.
	QVERIFY2(destroying.elapsed() < BoundedWorker::destroyWaitMs + 1000,
		 qPrintable(QString::number(destroying.elapsed())));
	{
		std::lock_guard<std::mutex> hold(gate->lock);
		// Changed under the lock, so the writer cannot miss it between testing the condition and
		// going to sleep.
		gate->open = true;
		gate->opened.notify_all();
	}
	// QTRY_VERIFY evaluates the expression again on each try, so the lambda is called anew and
	// takes the lock each time. Its success shows that the writer ran to its end although its
	// BoundedWorker was already destroyed.
	QTRY_VERIFY([&gate]() {
		std::lock_guard<std::mutex> hold(gate->lock);
		return gate->passed;
	}());
}

// Creates a QCoreApplication, so the tests need no display but do have the event loop that the
// task's report depends on. The generated file is included after it because the class with
// Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestTakeTimeline)
#include "test-take-timeline.moc"
