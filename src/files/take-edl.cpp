// SPDX-License-Identifier: GPL-2.0-or-later
// The program cut as a CMX 3600 edit decision list, and the timecode it counts in.
#include "take-plan.hpp"
#include "take-timeline.hpp"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// 30 for 29.97, 24 for 23.976: timecode counts frames at the whole rate.
int64_t timecodeBase(FrameRate rate)
{
	return std::max<int64_t>(1, (rate.numerator + rate.denominator / 2) / rate.denominator);
}

QString twoDigits(int64_t value)
{
	return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// One list is one source of numbers: each file gets its reel the first time
// the cut shows it, TAND001, TAND002 …, at most eight characters as CMX 3600
// allows.
class EdlWriter {
public:
	explicit EdlWriter(const TakePlan &takePlan) : plan(takePlan) {}

	QString text(const QString &title)
	{
		QStringList events;
		// Where each event starts on the record side, for its locators.
		std::vector<int64_t> eventStarts;
		for (size_t index = 0; index < plan.program.size(); index++) {
			const ProgramPiece &piece = plan.program[index];
			// Black reached by a cut needs no event: the record side just
			// leaves it empty.
			if (!piece.clip && piece.dissolveFrames == 0)
				continue;
			eventNumber++;
			if (piece.dissolveFrames > 0)
				events.append(dissolveEvent(plan.program[index - 1], piece));
			else
				events.append(cutEvent(piece));
			eventStarts.push_back(piece.start);
		}
		const QString frameCountMode =
			isDropFrameRate(plan.rate) ? QStringLiteral("DROP FRAME") : QStringLiteral("NON-DROP FRAME");
		QString result = QStringLiteral("TITLE: %1\nFCM: %2\n").arg(title, frameCountMode);
		// Editors read a locator as a note on the event above it: each
		// marker goes under the last event that starts at or before it (the
		// first, for a marker before any); without events they follow the
		// header.
		std::vector<QString> locators(events.size() + 1);
		for (const PlacedMarker &marker : plan.markers) {
			const auto after = std::upper_bound(eventStarts.begin(), eventStarts.end(), marker.frame);
			const size_t event =
				events.isEmpty() ? 0 : size_t(std::max<ptrdiff_t>(after - eventStarts.begin(), 1));
			locators[event] +=
				QStringLiteral("* LOC: %1 RED %2\n").arg(timecode(marker.frame), marker.name);
		}
		result += locators[0];
		for (qsizetype index = 0; index < events.size(); index++)
			result += QLatin1Char('\n') + events[index] + locators[size_t(index) + 1];
		return result;
	}

private:
	QString reelOf(const PlacedClip &clip)
	{
		auto found = reels.constFind(clip.mediaPath);
		if (found != reels.constEnd())
			return *found;
		const QString reel = QStringLiteral("TAND%1").arg(reels.size() + 1, 3, 10, QLatin1Char('0'));
		reels.insert(clip.mediaPath, reel);
		return reel;
	}

	QString timecode(int64_t takeFrame) const { return frameTimecode(plan.startOfDayFrame + takeFrame, plan.rate); }

	// Field widths as CMX 3600 lays them out: event, reel, channel, the
	// transition with its length, then source in/out and record in/out.
	QString line(const QString &reel, const QString &transition, const QString &sourceIn, const QString &sourceOut,
		     int64_t recordIn, int64_t recordOut) const
	{
		return QStringLiteral("%1  %2 %3 %4%5 %6 %7 %8\n")
			.arg(QStringLiteral("%1").arg(eventNumber, 3, 10, QLatin1Char('0')), reel.leftJustified(8),
			     QStringLiteral("V").leftJustified(5), transition.leftJustified(9), sourceIn, sourceOut,
			     timecode(recordIn), timecode(recordOut));
	}

	// A frame of a file in its own timecode: for a file that carries the
	// time of day of its frames, the clock the record side runs on, so that
	// its source and record times match; for one without, from zero.
	QString sourceTimecode(const PlacedClip &clip, int64_t takeFrame) const
	{
		return frameTimecode(clip.sourceFrame(takeFrame), plan.rate);
	}

	QString pieceLine(const ProgramPiece &piece, const QString &transition)
	{
		if (!piece.clip) {
			const int64_t length = piece.end - piece.start;
			return line(QStringLiteral("BL"), transition, frameTimecode(0, plan.rate),
				    frameTimecode(length, plan.rate), piece.start, piece.end);
		}
		return line(reelOf(*piece.clip), transition, sourceTimecode(*piece.clip, piece.start),
			    sourceTimecode(*piece.clip, piece.end), piece.start, piece.end);
	}

	QString cutEvent(const ProgramPiece &piece)
	{
		return pieceLine(piece, QStringLiteral("C")) + clipComment("FROM", piece);
	}

	// The outgoing source stands still at the cut for no time, then the
	// incoming one dissolves in over the given frames from the cut on.
	QString dissolveEvent(const ProgramPiece &outgoing, const ProgramPiece &incoming)
	{
		const int64_t cut = incoming.start;
		QString outgoingLine;
		if (outgoing.clip)
			outgoingLine =
				line(reelOf(*outgoing.clip), QStringLiteral("C"), sourceTimecode(*outgoing.clip, cut),
				     sourceTimecode(*outgoing.clip, cut), cut, cut);
		else
			outgoingLine = line(QStringLiteral("BL"), QStringLiteral("C"), frameTimecode(0, plan.rate),
					    frameTimecode(0, plan.rate), cut, cut);
		const QString transition = QStringLiteral("D %1").arg(incoming.dissolveFrames, 3, 10, QLatin1Char('0'));
		return outgoingLine + pieceLine(incoming, transition) + clipComment("FROM", outgoing) +
		       clipComment("TO", incoming);
	}

	static QString clipComment(const char *side, const ProgramPiece &piece)
	{
		if (!piece.clip)
			return QString();
		return QStringLiteral("* %1 CLIP NAME: %2\n")
			.arg(QLatin1StringView(side), clipDisplayName(*piece.clip));
	}

	const TakePlan &plan;
	QHash<QString, QString> reels;
	int eventNumber = 0;
};

} // namespace

bool isDropFrameRate(FrameRate rate)
{
	if (!isUsableFrameRate(rate))
		return false;
	return rate.numerator * 1001 == rate.denominator * 30000 || rate.numerator * 1001 == rate.denominator * 60000;
}

// Drop-frame timecode skips frame numbers, never frames: the first two
// numbers of every minute (four at 59.94) except each tenth minute, which
// keeps the labels within a frame or two of the clock over a day.
QString frameTimecode(int64_t frame, FrameRate rate)
{
	if (!isUsableFrameRate(rate))
		return QString();
	const int64_t base = timecodeBase(rate);
	const bool dropFrame = isDropFrameRate(rate);
	int64_t number = std::max<int64_t>(frame, 0);
	if (dropFrame) {
		const int64_t dropped = base / 15;
		const int64_t framesPerMinute = base * 60 - dropped;
		const int64_t framesPerTenMinutes = base * 600 - dropped * 9;
		number %= framesPerTenMinutes * 6 * 24;
		const int64_t tens = number / framesPerTenMinutes;
		const int64_t withinTen = number % framesPerTenMinutes;
		number += dropped * 9 * tens;
		if (withinTen > dropped)
			number += dropped * ((withinTen - dropped) / framesPerMinute);
	} else {
		number %= base * 60 * 60 * 24;
	}
	const int64_t seconds = number / base;
	return QStringLiteral("%1:%2:%3%4%5")
		.arg(twoDigits(seconds / 3600), twoDigits(seconds / 60 % 60), twoDigits(seconds % 60),
		     dropFrame ? QStringLiteral(";") : QStringLiteral(":"), twoDigits(number % base));
}

QString edlText(const TakePlan &plan, const QString &title)
{
	return EdlWriter(plan).text(title);
}

QString takeEdlText(const TakeTimeline &take)
{
	if (!isUsableFrameRate(take.frameRate))
		return QString();
	return edlText(planTake(take), take.name);
}
