// SPDX-License-Identifier: GPL-2.0-or-later
#include "take-plan.hpp"

#include "naming-pattern.hpp"
#include "text/module-text.hpp"

#include <QTime>

#include <algorithm>

namespace {

constexpr int64_t nanosecondsPerSecond = 1000000000;
constexpr int64_t nanosecondsPerMillisecond = 1000000;

// A clip that needs attention is read from its working file, and from the saved path only when no
// working path is known. An empty result makes placeTarget() drop the clip.
QString mediaPathOf(const TakeClip &clip)
{
	if (clip.needsAttention && !clip.workingPath.isEmpty())
		return clip.workingPath;
	return clip.savedPath;
}

// Clips come in recording order, but a clip that restarted after a size
// change can begin on the frame its predecessor ended on once both are
// rounded; the later one then gives up its first frame rather than overlap.
PlacedTarget placeTarget(const TakeTarget &target, FrameRate rate, int64_t startOfDay)
{
	// The placed target points into the caller's TakeTimeline rather than copying it, so the take
	// must outlive the plan.
	PlacedTarget placed{&target, {}};
	std::vector<const TakeClip *> usable;
	for (const TakeClip &clip : target.clips) {
		// Equal first and last times are kept: that is a clip of one frame.
		if (!mediaPathOf(clip).isEmpty() && clip.lastFrameNs >= clip.firstFrameNs)
			usable.push_back(&clip);
	}
	std::stable_sort(usable.begin(), usable.end(), [](const TakeClip *left, const TakeClip *right) {
		return left->firstFrameNs < right->firstFrameNs;
	});
	int64_t trackEnd = 0;
	for (const TakeClip *clip : usable) {
		PlacedClip file;
		file.mediaPath = mediaPathOf(*clip);
		file.needsAttention = clip->needsAttention;
		file.frames = clip->frames;
		file.skippedFrames = clip->skippedFrames;
		file.mediaStart = frameAt(clip->firstFrameNs, rate);
		// lastFrameNs is when the last frame begins, while ends here are exclusive, hence the
		// extra frame: at 30 fps a clip from 0 s to 1 s covers [0, 31).
		file.mediaEnd = frameAt(clip->lastFrameNs, rate) + 1;
		// Only the shown start moves; mediaStart still tells where the file begins. After a clip
		// ending at 31, one whose file begins at 30 is shown from 31.
		file.start = std::max(file.mediaStart, trackEnd);
		file.end = file.mediaEnd;
		file.timecodeStart = clip->carriesTimecode ? startOfDay + file.mediaStart : 0;
		// A clip wholly covered by earlier ones is dropped without moving trackEnd, so the kept
		// clips stay ascending, non-empty and free of overlap.
		if (file.end <= file.start)
			continue;
		trackEnd = file.end;
		placed.clips.push_back(file);
	}
	return placed;
}

std::optional<PlacedClip> placeObsRecording(const std::optional<ObsRecording> &recording, FrameRate rate)
{
	if (!recording || recording->path.isEmpty())
		return std::nullopt;
	PlacedClip file;
	file.mediaPath = recording->path;
	file.mediaStart = frameAt(recording->startNs, rate);
	// Unlike a clip's lastFrameNs, endNs is taken as the exclusive end, so no frame is added.
	file.mediaEnd = frameAt(recording->endNs, rate);
	if (file.mediaEnd <= file.mediaStart)
		return std::nullopt;
	file.start = file.mediaStart;
	file.end = file.mediaEnd;
	return file;
}

// Looking at each target's last clip is enough because placeTarget() leaves them in ascending
// order.
int64_t lastRecordedFrame(const TakePlan &plan)
{
	int64_t last = plan.obsRecording ? plan.obsRecording->end : 0;
	for (const PlacedTarget &target : plan.targets) {
		if (!target.clips.empty())
			last = std::max(last, target.clips.back().end);
	}
	return last;
}

// The program scene from `start` on, as the OBS switch said.
struct ProgramSegment {
	int64_t start = 0;
	QString sceneName;
	int64_t transitionFrames = 0;
};

std::vector<ProgramSegment> programSegments(const TakeTimeline &take, const TakePlan &plan)
{
	std::vector<ProgramChange> changes = take.programChanges;
	std::stable_sort(changes.begin(), changes.end(),
			 [](const ProgramChange &left, const ProgramChange &right) { return left.atNs < right.atNs; });
	std::vector<ProgramSegment> segments;
	for (const ProgramChange &change : changes) {
		// Changes are sorted, so the first one at or past the end frame ends the loop. Every
		// segment kept therefore starts before endFrame, which programPieces() relies on. If A is
		// on program and both B and A arrive in frame 10, B is popped and the second A is then
		// skipped as a repeat, so A simply runs on.
		const int64_t start = frameAt(change.atNs, plan.rate);
		if (start >= plan.endFrame)
			break;
		// Two switches within one frame: only the later one was ever seen.
		if (!segments.empty() && segments.back().start == start)
			segments.pop_back();
		// OBS also reports a switch to the scene already on program.
		if (!segments.empty() && segments.back().sceneName == change.sceneName)
			continue;
		segments.push_back({start, change.sceneName, frameAt(change.transitionNs, plan.rate)});
	}
	return segments;
}

// Null means the scene was not recorded, which scenePieces() turns into black. A source target
// that shares the scene's name is passed over.
const PlacedTarget *recordedScene(const TakePlan &plan, const QString &sceneName)
{
	for (const PlacedTarget &target : plan.targets) {
		if (target.target->isScene && target.target->name == sceneName)
			return &target;
	}
	return nullptr;
}

// The scene's ISO clips over [start, end), black where it has none: before
// its first clip, while it was paused, after it stopped.
std::vector<ProgramPiece> scenePieces(const PlacedTarget *scene, int64_t start, int64_t end)
{
	std::vector<ProgramPiece> pieces;
	// Everything before `covered` already has a piece. For clips [0, 50) and [60, 100) over [40,
	// 80), the result is the clip on [40, 50), black on [50, 60) and the second clip on [60, 80).
	// With start below end there is always at least one piece.
	int64_t covered = start;
	if (scene) {
		for (const PlacedClip &clip : scene->clips) {
			if (clip.end <= covered || clip.start >= end)
				continue;
			if (clip.start > covered)
				pieces.push_back({covered, clip.start, std::nullopt, 0});
			const int64_t pieceEnd = std::min(clip.end, end);
			// The piece carries the whole clip, media range uncut, so that appendPiece() can tell
			// how far the file runs on past the cut.
			pieces.push_back({std::max(clip.start, covered), pieceEnd, clip, 0});
			covered = pieceEnd;
		}
	}
	if (covered < end)
		pieces.push_back({covered, end, std::nullopt, 0});
	return pieces;
}

bool sameSource(const ProgramPiece &left, const ProgramPiece &right)
{
	if (!left.clip || !right.clip)
		return !left.clip && !right.clip;
	return left.clip->mediaPath == right.clip->mediaPath && left.clip->mediaStart == right.clip->mediaStart;
}

// A dissolve needs the outgoing file to run on through it and something to
// dissolve between; it is shortened to what there is, down to a cut.
void appendPiece(std::vector<ProgramPiece> &program, ProgramPiece piece)
{
	if (program.empty()) {
		piece.dissolveFrames = 0;
		program.push_back(piece);
		return;
	}
	ProgramPiece &previous = program.back();
	// The dissolve may not outlast the incoming piece, nor the frames the outgoing file still has
	// after the cut: 30 frames asked at frame 100 become 20 if that file ends at 120. From black
	// into a clip it keeps its length; from black to black it becomes a cut.
	int64_t dissolve = std::min(piece.dissolveFrames, piece.end - piece.start);
	if (previous.clip)
		dissolve = std::min(dissolve, previous.clip->mediaEnd - piece.start);
	else if (!piece.clip)
		dissolve = 0;
	piece.dissolveFrames = std::max<int64_t>(dissolve, 0);
	// Adjoining pieces of one source become one, for instance the black of two unrecorded scenes
	// in a row. A remaining dissolve keeps them apart, since merging would lose it.
	if (piece.dissolveFrames == 0 && previous.end == piece.start && sameSource(previous, piece)) {
		previous.end = piece.end;
		return;
	}
	program.push_back(piece);
}

std::vector<ProgramPiece> programPieces(const TakeTimeline &take, const TakePlan &plan)
{
	const std::vector<ProgramSegment> segments = programSegments(take, plan);
	std::vector<ProgramPiece> program;
	for (size_t index = 0; index < segments.size(); index++) {
		const ProgramSegment &segment = segments[index];
		const int64_t end = index + 1 < segments.size() ? segments[index + 1].start : plan.endFrame;
		std::vector<ProgramPiece> pieces =
			scenePieces(recordedScene(plan, segment.sceneName), segment.start, end);
		// The transition belongs to the switch, so only the scene's first piece gets it; later
		// pieces of the same scene follow as cuts. front() exists because each segment has at
		// least one frame.
		pieces.front().dissolveFrames = segment.transitionFrames;
		for (const ProgramPiece &piece : pieces)
			appendPiece(program, piece);
	}
	// Black at the end shows nothing, but a fade to it stays.
	while (!program.empty() && !program.back().clip && program.back().dissolveFrames == 0)
		program.pop_back();
	// The closing black lasts only as long as its fade: [300, 400) with a 15-frame dissolve
	// becomes [300, 315).
	if (!program.empty() && !program.back().clip)
		program.back().end = program.back().start + program.back().dissolveFrames;
	return program;
}

} // namespace

// Times at or before zero give frame 0. The rate must have passed isUsableFrameRate(), as its
// denominator is divided by.
int64_t frameAt(int64_t ns, FrameRate rate)
{
	if (ns <= 0)
		return 0;
	// round(ns × numerator / (denominator × 10⁹)) in parts that cannot
	// overflow for the rates isUsableFrameRate() accepts.
	const int64_t seconds = ns / nanosecondsPerSecond;
	const int64_t rest = ns % nanosecondsPerSecond;
	const int64_t scaledSeconds = seconds * rate.numerator;
	// Carries the remainder of the whole seconds into the rounding. For 10 s at 30000/1001, 300000
	// / 1001 gives 299 with 701 left over; 701/1001 is over half, so the result is 300.
	const int64_t fraction = scaledSeconds % rate.denominator * nanosecondsPerSecond + rest * rate.numerator;
	const int64_t unit = rate.denominator * nanosecondsPerSecond;
	return scaledSeconds / rate.denominator + (fraction + unit / 2) / unit;
}

// Accepts 1 to 1000 frames per second. The caps on both numbers keep the sums in frameAt() within
// 64 bits, and the denominator's cap is tested before it is multiplied by 1000.
bool isUsableFrameRate(FrameRate rate)
{
	return rate.numerator > 0 && rate.denominator > 0 && rate.numerator <= 10000000 &&
	       rate.denominator <= 1000000 && rate.numerator >= rate.denominator &&
	       rate.numerator <= rate.denominator * 1000;
}

// Counts real elapsed frames since midnight: 01:00:00 is frame 108000 at 30 fps but 107892 at
// 30000/1001. An invalid start time counts as midnight.
int64_t startOfDayFrame(const TakeTimeline &take)
{
	const QTime timeOfDay = take.startedAt.time();
	const int64_t msOfDay = timeOfDay.isValid() ? timeOfDay.msecsSinceStartOfDay() : 0;
	return frameAt(msOfDay * nanosecondsPerMillisecond, take.frameRate);
}

TakePlan planTake(const TakeTimeline &take)
{
	TakePlan plan;
	plan.rate = take.frameRate;
	plan.startOfDayFrame = startOfDayFrame(take);
	for (const TakeTarget &target : take.targets)
		plan.targets.push_back(placeTarget(target, plan.rate, plan.startOfDayFrame));
	plan.obsRecording = placeObsRecording(take.obsRecording, plan.rate);
	// The order matters: without an end time the end comes from the placed targets and OBS's
	// recording, and the program cut below needs both the targets and this end.
	plan.endFrame = take.endNs > 0 ? frameAt(take.endNs, plan.rate) : lastRecordedFrame(plan);
	plan.program = programPieces(take, plan);
	for (const TakeMarker &marker : take.markers)
		plan.markers.push_back({marker.name, frameAt(marker.atNs, plan.rate)});
	std::stable_sort(plan.markers.begin(), plan.markers.end(),
			 [](const PlacedMarker &left, const PlacedMarker &right) { return left.frame < right.frame; });
	return plan;
}

QString markerName(const QString &asked, int number)
{
	QString name;
	name.reserve(asked.size());
	// A line break or a tab would end the EDL's locator line early.
	for (const QChar character : asked)
		name.append(character.category() == QChar::Other_Control ||
					    character.category() == QChar::Separator_Line ||
					    character.category() == QChar::Separator_Paragraph
				    ? QChar(QLatin1Char(' '))
				    : character);
	// Trims the ends and collapses runs of whitespace, including the spaces just put in, so a name
	// of nothing but blanks falls back to the numbered default.
	name = name.simplified();
	return name.isEmpty() ? moduleText("Marker.Default").arg(number) : name;
}

// With an unusable rate the place keeps its default values, before any division by the rate.
MarkerPlace markerPlace(const TakeTimeline &take, int64_t atNs)
{
	MarkerPlace place;
	if (!isUsableFrameRate(take.frameRate))
		return place;
	place.frame = frameAt(atNs, take.frameRate);
	place.timecode = frameTimecode(startOfDayFrame(take) + place.frame, take.frameRate);
	// The seconds come from the rounded frame, not from atNs, so they agree with the timecode.
	// Frame 100 at 30000/1001 gives 3337 ms, rounded to the nearest.
	const int64_t milliseconds = (place.frame * take.frameRate.denominator * 1000 + take.frameRate.numerator / 2) /
				     take.frameRate.numerator;
	place.seconds = double(milliseconds) / 1000.0;
	return place;
}

// Follows the path mediaPathOf() chose, so a clip needing attention is shown under its working
// file's name.
QString clipDisplayName(const PlacedClip &clip)
{
	return displayFileName(clip.mediaPath);
}
