// SPDX-License-Identifier: GPL-2.0-or-later
// The timecode track is laid out as FFmpeg's own MOV/MP4 writer lays it out
// for its -timecode option, which is what editors and ffprobe are known to
// read: a tmcd sample description with the frame rate and the drop-frame
// flag, one four-byte sample holding the frame count, and a tref/tmcd in
// the video track naming it. A fragmented file gets the same track in a
// copy of itself (see addTimecodeByCopy).
#include "start-timecode.hpp"

#include "take-plan.hpp"
#include "text/module-text.hpp"

#include <util/base.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <iterator>
#include <vector>

// A namespace of its own: the file layer is built as one unit, and these
// short names would meet others of the same name there.
namespace startTimecodeEdit {

// An index is a few megabytes even for hours of video; anything far larger
// is not one OBS wrote.
constexpr qint64 largestIndex = 256 * 1024 * 1024;

uint64_t readBig(const QByteArray &bytes, qsizetype at, int length)
{
	uint64_t value = 0;
	for (int i = 0; i < length; i++)
		value = (value << 8) | uint8_t(bytes[at + i]);
	return value;
}

void appendBig(QByteArray &bytes, uint64_t value, int length)
{
	for (int i = length - 1; i >= 0; i--)
		bytes.append(char((value >> (8 * i)) & 0xff));
}

void writeBig(QByteArray &bytes, qsizetype at, uint64_t value, int length)
{
	for (int i = 0; i < length; i++)
		bytes[at + i] = char((value >> (8 * (length - 1 - i))) & 0xff);
}

QByteArray box(const char *type, const QByteArray &payload)
{
	QByteArray result;
	appendBig(result, uint64_t(payload.size()) + 8, 4);
	result.append(type, 4);
	result.append(payload);
	return result;
}

// A box with a version and flags before its payload.
QByteArray fullBox(const char *type, uint8_t version, uint32_t flags, const QByteArray &payload)
{
	QByteArray body;
	appendBig(body, (uint64_t(version) << 24) | flags, 4);
	return box(type, body + payload);
}

struct Box {
	qsizetype at = 0;
	qsizetype size = 0;
	qsizetype header = 8;
	QByteArray type;

	qsizetype body() const { return at + header; }
	qsizetype end() const { return at + size; }
};

// The boxes in [from, to) of `bytes`; false on a box that does not fit.
bool childBoxes(const QByteArray &bytes, qsizetype from, qsizetype to, std::vector<Box> *boxes)
{
	boxes->clear();
	qsizetype at = from;
	while (at + 8 <= to) {
		Box found;
		found.at = at;
		found.type = bytes.mid(at + 4, 4);
		uint64_t size = readBig(bytes, at, 4);
		if (size == 1) {
			if (at + 16 > to)
				return false;
			size = readBig(bytes, at + 8, 8);
			found.header = 16;
		} else if (size == 0) {
			size = uint64_t(to - at);
		}
		if (size < uint64_t(found.header) || size > uint64_t(to - at))
			return false;
		found.size = qsizetype(size);
		boxes->push_back(found);
		at += found.size;
	}
	return at == to;
}

const Box *findBox(const std::vector<Box> &boxes, const char *type)
{
	for (const Box &candidate : boxes) {
		if (candidate.type == QByteArray(type, 4))
			return &candidate;
	}
	return nullptr;
}

// What the timecode track copies from the video track.
struct VideoTrack {
	Box trak;
	Box tkhd;
	bool hasTref = false;
	Box tref;
	uint64_t movieDuration = 0;
	uint32_t timescale = 0;
	uint64_t duration = 0;
	uint32_t language = 0x55c4; // "und"
};

bool readVideoTrack(const QByteArray &moov, const Box &trak, VideoTrack *video, uint32_t *trackId, QByteArray *handler)
{
	std::vector<Box> children;
	if (!childBoxes(moov, trak.body(), trak.end(), &children))
		return false;
	const Box *tkhd = findBox(children, "tkhd");
	const Box *mdia = findBox(children, "mdia");
	if (!tkhd || !mdia || tkhd->size < 32)
		return false;
	const bool tkhdLong = uint8_t(moov[tkhd->body()]) == 1;
	if (tkhd->size < (tkhdLong ? 44 : 32))
		return false;
	*trackId = uint32_t(readBig(moov, tkhd->body() + (tkhdLong ? 20 : 12), 4));
	std::vector<Box> media;
	if (!childBoxes(moov, mdia->body(), mdia->end(), &media))
		return false;
	const Box *hdlr = findBox(media, "hdlr");
	const Box *mdhd = findBox(media, "mdhd");
	if (!hdlr || !mdhd || hdlr->size < 20)
		return false;
	*handler = moov.mid(hdlr->body() + 8, 4);
	if (*handler != "vide")
		return true;
	const bool mdhdLong = uint8_t(moov[mdhd->body()]) == 1;
	if (mdhd->size < (mdhdLong ? 44 : 32))
		return false;
	video->trak = trak;
	video->tkhd = *tkhd;
	if (const Box *tref = findBox(children, "tref")) {
		video->tref = *tref;
		video->hasTref = true;
	}
	video->movieDuration = readBig(moov, tkhd->body() + (tkhdLong ? 28 : 20), tkhdLong ? 8 : 4);
	const qsizetype times = mdhd->body() + 4 + (mdhdLong ? 16 : 8);
	video->timescale = uint32_t(readBig(moov, times, 4));
	video->duration = readBig(moov, times + 4, mdhdLong ? 8 : 4);
	video->language = uint32_t(readBig(moov, times + 4 + (mdhdLong ? 8 : 4), 2));
	return video->timescale > 0;
}

QByteArray timecodeTrack(const VideoTrack &video, uint32_t trackId, TimecodeFlavour flavour, FrameRate rate,
			 uint64_t sampleOffset)
{
	const bool quickTime = flavour == TimecodeFlavour::QuickTime;
	QByteArray tkhd;
	appendBig(tkhd, 0, 8); // creation
	appendBig(tkhd, 0, 8); // modification
	appendBig(tkhd, trackId, 4);
	appendBig(tkhd, 0, 4);
	appendBig(tkhd, video.movieDuration, 8);
	appendBig(tkhd, 0, 8);
	appendBig(tkhd, 0, 8); // layer, alternate group, volume, reserved
	for (const uint32_t value : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
		appendBig(tkhd, value, 4);
	appendBig(tkhd, 0, 8); // width, height

	QByteArray mdhd;
	appendBig(mdhd, 0, 16);
	appendBig(mdhd, video.timescale, 4);
	appendBig(mdhd, video.duration, 8);
	appendBig(mdhd, video.language, 2);
	appendBig(mdhd, 0, 2);

	static const char handlerName[] = "TimeCodeHandler";
	QByteArray hdlr;
	hdlr.append(quickTime ? "mhlr" : QByteArray(4, '\0'));
	hdlr.append("tmcd", 4);
	hdlr.append(QByteArray(12, '\0'));
	if (quickTime) {
		hdlr.append(char(sizeof(handlerName) - 1));
		hdlr.append(handlerName, sizeof(handlerName) - 1);
	} else {
		hdlr.append(handlerName, sizeof(handlerName));
	}

	QByteArray header;
	if (quickTime) {
		QByteArray gmin;
		appendBig(gmin, 0x40, 2);
		appendBig(gmin, 0x8000800080000000ull, 8); // opcolor ×3, balance
		appendBig(gmin, 0, 2);
		static const char font[] = "Lucida Grande";
		QByteArray tcmi;
		appendBig(tcmi, 0, 2); // font
		appendBig(tcmi, 0, 2); // face
		appendBig(tcmi, 12, 2);
		appendBig(tcmi, 0, 2);
		appendBig(tcmi, 0, 6);                 // text colour
		appendBig(tcmi, 0xffffffffffffull, 6); // background colour
		tcmi.append(char(sizeof(font) - 1));
		tcmi.append(font, sizeof(font) - 1);
		header = box("gmhd", fullBox("gmin", 0, 0, gmin) + box("tmcd", fullBox("tcmi", 0, 0, tcmi)));
	} else {
		header = fullBox("nmhd", 0, 0, QByteArray());
	}
	QByteArray dref;
	appendBig(dref, 1, 4);
	dref.append(fullBox("url ", 0, 1, QByteArray()));
	const QByteArray dinf = box("dinf", fullBox("dref", 0, 0, dref));

	const int64_t nominal = std::max<int64_t>(1, (rate.numerator + rate.denominator / 2) / rate.denominator);
	QByteArray entry;
	appendBig(entry, 0, 6);
	appendBig(entry, 1, 2); // data reference
	appendBig(entry, 0, 4);
	// Drop-frame, and counting on past 24 hours wraps to zero.
	appendBig(entry, (isDropFrameRate(rate) ? 0x1 : 0x0) | 0x2, 4);
	appendBig(entry, video.timescale, 4);
	appendBig(entry, uint64_t(video.timescale) * uint64_t(rate.denominator) / uint64_t(rate.numerator), 4);
	appendBig(entry, uint64_t(nominal), 1);
	appendBig(entry, 0, 3);
	QByteArray stsd;
	appendBig(stsd, 1, 4);
	stsd.append(box("tmcd", entry));
	QByteArray stts;
	appendBig(stts, 1, 4);
	appendBig(stts, 1, 4);
	appendBig(stts, std::min<uint64_t>(video.duration, 0xffffffffu), 4);
	QByteArray stsc;
	appendBig(stsc, 1, 4);
	appendBig(stsc, 1, 4);
	appendBig(stsc, 1, 4);
	appendBig(stsc, 1, 4);
	QByteArray stsz;
	appendBig(stsz, 4, 4);
	appendBig(stsz, 1, 4);
	QByteArray chunkOffsets;
	appendBig(chunkOffsets, 1, 4);
	const bool wide = sampleOffset > 0xffffffffu;
	appendBig(chunkOffsets, sampleOffset, wide ? 8 : 4);
	const QByteArray stbl =
		box("stbl", fullBox("stsd", 0, 0, stsd) + fullBox("stts", 0, 0, stts) + fullBox("stsc", 0, 0, stsc) +
				    fullBox("stsz", 0, 0, stsz) + fullBox(wide ? "co64" : "stco", 0, 0, chunkOffsets));
	const QByteArray minf = box("minf", header + dinf + stbl);
	const QByteArray mdia = box("mdia", fullBox("mdhd", 1, 0, mdhd) + fullBox("hdlr", 0, 0, hdlr) + minf);
	return box("trak", fullBox("tkhd", 1, 0x2, tkhd) + mdia);
}

// The video track with a reference to the timecode track: a tref right
// after its header, or one more entry in the tref it has.
QByteArray referencingTrack(const QByteArray &moov, const VideoTrack &video, uint32_t timecodeId)
{
	QByteArray reference;
	appendBig(reference, timecodeId, 4);
	const QByteArray tmcd = box("tmcd", reference);
	QByteArray trak = moov.mid(video.trak.at, video.trak.size);
	if (video.hasTref && video.tref.header == 8) {
		const qsizetype trefAt = video.tref.at - video.trak.at;
		trak.insert(trefAt + video.tref.size, tmcd);
		writeBig(trak, trefAt, uint64_t(video.tref.size + tmcd.size()), 4);
	} else {
		trak.insert(video.tkhd.end() - video.trak.at, box("tref", tmcd));
	}
	writeBig(trak, 0, uint64_t(trak.size()), 4);
	return trak;
}

bool failWith(QString *errorText, const QString &text)
{
	if (errorText)
		*errorText = text;
	return false;
}

// Why a write failed: a write cut short is no error to QFile, but the
// system said why it stopped.
QString failureOf(const QFile &file)
{
	const int code = errno;
	return file.error() != QFileDevice::NoError ? file.errorString() : qt_error_string(code);
}

bool syncFile(QFile &file)
{
	return file.flush() && ::fsync(file.handle()) == 0;
}

// The one box `data` holds and the boxes inside it; false when it holds
// more or fewer, or they do not fit.
bool soleBox(const QByteArray &data, Box *sole, std::vector<Box> *children)
{
	std::vector<Box> top;
	if (!childBoxes(data, 0, data.size(), &top) || top.size() != 1)
		return false;
	*sole = top.front();
	return childBoxes(data, sole->body(), sole->end(), children);
}

// The timecode track's one sample, the start's frame count, in a box of its
// own after the index.
QByteArray timecodeSampleBox(int64_t frameOfDay)
{
	QByteArray sample;
	appendBig(sample, uint64_t(frameOfDay), 4);
	return box("mdat", sample);
}

QString notAdded(const QString &reason)
{
	return moduleText("Timecode.NotAdded").arg(reason);
}

// The file's top-level boxes, from their headers alone; false when one does
// not fit in the file. Fewer than eight bytes after the last are no box.
bool topLevelBoxes(QFile &file, qint64 fileSize, std::vector<Box> *boxes)
{
	boxes->clear();
	for (qint64 at = 0; at + 8 <= fileSize;) {
		if (!file.seek(at))
			return false;
		const QByteArray head = file.read(16);
		if (head.size() < 8)
			return false;
		Box found;
		found.at = at;
		found.type = head.mid(4, 4);
		uint64_t size = readBig(head, 0, 4);
		if (size == 1) {
			if (head.size() < 16)
				return false;
			size = readBig(head, 8, 8);
			found.header = 16;
		} else if (size == 0) {
			size = uint64_t(fileSize - at);
		}
		if (size < uint64_t(found.header) || size > uint64_t(fileSize - at))
			return false;
		found.size = qsizetype(size);
		boxes->push_back(found);
		at += found.size;
	}
	return true;
}

// The index as the edit reads it: its video track, the timecode track's id
// and where the new boxes go.
struct Index {
	QByteArray moov;
	Box movie;
	VideoTrack video;
	uint32_t timecodeId = 0;
	qsizetype nextIdAt = 0;
	qsizetype lastTrakEnd = 0;
	// Movie fragments follow (an mvex): each track needs its defaults there.
	bool fragmented = false;
};

// Reads the index at `moovBox`; the reason the file cannot take a timecode,
// or nothing.
QString readIndex(QFile &file, const Box &moovBox, Index *index)
{
	if (moovBox.size > largestIndex)
		return moduleText("Timecode.Damaged");
	if (!file.seek(moovBox.at))
		return file.errorString();
	const QByteArray &moov = index->moov = file.read(moovBox.size);
	std::vector<Box> children;
	if (moov.size() != moovBox.size || !soleBox(moov, &index->movie, &children))
		return moduleText("Timecode.Damaged");
	const Box &movie = index->movie;
	const Box *mvhd = findBox(children, "mvhd");
	if (!mvhd)
		return moduleText("Timecode.Damaged");
	index->fragmented = findBox(children, "mvex") != nullptr;
	const bool mvhdLong = uint8_t(moov[mvhd->body()]) == 1;
	index->nextIdAt = mvhd->at + (mvhdLong ? 116 : 104);
	if (mvhd->end() < index->nextIdAt + 4)
		return moduleText("Timecode.Damaged");

	bool haveVideo = false;
	uint32_t highestId = 0;
	index->lastTrakEnd = -1;
	for (const Box &child : children) {
		if (child.type != "trak")
			continue;
		VideoTrack candidate;
		uint32_t id = 0;
		QByteArray handler;
		if (!readVideoTrack(moov, child, &candidate, &id, &handler))
			return moduleText("Timecode.Damaged");
		if (handler == "tmcd")
			return moduleText("Timecode.HasOne");
		if (handler == "vide" && !haveVideo) {
			index->video = candidate;
			haveVideo = true;
		}
		highestId = std::max(highestId, id);
		index->lastTrakEnd = child.end();
	}
	if (!haveVideo || index->video.trak.header != 8 || movie.header != 8 || mvhd->at > index->video.trak.at)
		return moduleText("Timecode.NoVideo");
	index->timecodeId = uint32_t(readBig(moov, index->nextIdAt, 4));
	if (index->timecodeId <= highestId || index->timecodeId == 0xffffffffu)
		index->timecodeId = highestId + 1;
	return QString();
}

// The new index: the old one's boxes, the video track referring to the
// timecode track, which follows the last track and finds its sample at
// `sampleAt`; in a fragmented file the mvex gets the new track's defaults.
// Empty when the mvex cannot take them.
QByteArray newIndex(const Index &index, TimecodeFlavour flavour, FrameRate rate, uint64_t sampleAt)
{
	const QByteArray &moov = index.moov;
	const VideoTrack &video = index.video;
	QByteArray body = moov.mid(index.movie.body(), video.trak.at - index.movie.body());
	body += referencingTrack(moov, video, index.timecodeId);
	body += moov.mid(video.trak.end(), index.lastTrakEnd - video.trak.end());
	body += timecodeTrack(video, index.timecodeId, flavour, rate, sampleAt);
	body += moov.mid(index.lastTrakEnd, index.movie.end() - index.lastTrakEnd);
	QByteArray result = box("moov", body);
	// The movie header comes before every track: its place is unchanged.
	writeBig(result, index.nextIdAt, uint64_t(index.timecodeId) + 1, 4);
	if (!index.fragmented)
		return result;
	std::vector<Box> children;
	if (!childBoxes(result, 8, result.size(), &children))
		return QByteArray();
	const Box *mvex = findBox(children, "mvex");
	if (!mvex || mvex->header != 8)
		return QByteArray();
	// No fragment holds a sample of the timecode track: its one sample is
	// the one its own sample table describes.
	QByteArray defaults;
	appendBig(defaults, index.timecodeId, 4);
	appendBig(defaults, 1, 4);  // sample description
	appendBig(defaults, 0, 12); // duration, size, flags
	const QByteArray trex = fullBox("trex", 0, 0, defaults);
	const qsizetype mvexAt = mvex->at;
	const qsizetype mvexSize = mvex->size;
	result.insert(mvex->end(), trex);
	writeBig(result, mvexAt, uint64_t(mvexSize + trex.size()), 4);
	writeBig(result, 0, uint64_t(result.size()), 4);
	return result;
}

bool addTimecodeInPlace(QFile &file, qint64 fileSize, const Box &moovBox, const Index &index, TimecodeFlavour flavour,
			int64_t frameOfDay, FrameRate rate, QString *errorText)
{
	const qint64 sampleAt = fileSize + 8;
	const QByteArray appended = timecodeSampleBox(frameOfDay) + newIndex(index, flavour, rate, uint64_t(sampleAt));

	// Appended and synced before anything of the recording changes; a
	// failure takes the appended bytes away again.
	if (!file.seek(fileSize) || file.write(appended) != appended.size() || !syncFile(file)) {
		const QString reason = failureOf(file);
		file.resize(fileSize);
		return failWith(errorText, notAdded(reason));
	}
	if (!file.seek(moovBox.at + 4) || file.write("free", 4) != 4 || !syncFile(file)) {
		const QString reason = failureOf(file);
		file.resize(fileSize);
		return failWith(errorText, notAdded(reason));
	}
	return true;
}

// A moof with its absolute offsets moved by `shift`: the base data offset
// of each track fragment whose header gives one. Every other offset in a
// fragment counts from that base or from the moof itself, and moves with
// it. False on a box whose offsets are not known.
bool shiftFragment(QByteArray &moof, int64_t shift)
{
	static const char *const relative[] = {"tfdt", "trun", "sdtp", "sbgp", "sgpd", "subs", "saiz", "saio", "senc"};
	Box outer;
	std::vector<Box> children;
	if (!soleBox(moof, &outer, &children))
		return false;
	for (const Box &child : children) {
		if (child.type == "mfhd" || child.type == "pssh")
			continue;
		std::vector<Box> parts;
		if (child.type != "traf" || !childBoxes(moof, child.body(), child.end(), &parts))
			return false;
		bool header = false;
		for (const Box &part : parts) {
			if (part.type != "tfhd") {
				if (std::none_of(std::begin(relative), std::end(relative),
						 [&part](const char *type) { return part.type == type; }))
					return false;
				continue;
			}
			if (part.size < part.header + 8)
				return false;
			header = true;
			if ((readBig(moof, part.body(), 4) & 0x1) == 0)
				continue;
			if (part.size < part.header + 16)
				return false;
			const qsizetype at = part.body() + 8;
			writeBig(moof, at, readBig(moof, at, 8) + uint64_t(shift), 8);
		}
		if (!header)
			return false;
	}
	return true;
}

// An mfra with the moof offsets of its tfra entries moved by `shift`.
bool shiftRandomAccess(QByteArray &mfra, int64_t shift)
{
	Box outer;
	std::vector<Box> children;
	if (!soleBox(mfra, &outer, &children))
		return false;
	for (const Box &child : children) {
		if (child.type == "mfro")
			continue;
		if (child.type != "tfra" || child.size < child.header + 16)
			return false;
		const bool wide = uint8_t(mfra[child.body()]) == 1;
		const uint64_t lengths = readBig(mfra, child.body() + 8, 4);
		const uint64_t count = readBig(mfra, child.body() + 12, 4);
		const int width = wide ? 8 : 4;
		const uint64_t entry =
			uint64_t(2 * width) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
		const qsizetype first = child.body() + 16;
		if (count * entry != uint64_t(child.end() - first))
			return false;
		for (uint64_t i = 0; i < count; i++) {
			const qsizetype at = first + qsizetype(i * entry) + width;
			const uint64_t moved = readBig(mfra, at, width) + uint64_t(shift);
			if (!wide && moved > 0xffffffffu)
				return false;
			writeBig(mfra, at, moved, width);
		}
	}
	return true;
}

// The copy of a fragmented file with its new index: written beside it,
// synced, then renamed over it, so that the file as recorded stays as it
// was until the copy is whole.
class FragmentedCopy {
public:
	FragmentedCopy(int recorded, const QString &recordedPath)
	    : source(recorded), path(recordedPath), part(timecodeCopyPath(recordedPath))
	{
	}
	~FragmentedCopy()
	{
		if (target >= 0)
			::close(target);
		if (!renamed)
			::unlink(QFile::encodeName(part).constData());
	}
	FragmentedCopy(const FragmentedCopy &) = delete;
	FragmentedCopy &operator=(const FragmentedCopy &) = delete;

	// The reason it failed, or nothing; the copy is removed when it did.
	QString run(const std::vector<Box> &top, const Box &moovBox, const QByteArray &index, qint64 fileSize);

private:
	QString systemError() const { return qt_error_string(errno); }
	bool writeAll(const char *data, size_t length);
	bool readAt(qint64 at, char *data, size_t length);
	bool copyRange(qint64 from, qint64 to);
	bool copyShifted(const Box &box, bool fragment);

	const int source;
	const QString path;
	const QString part;
	int target = -1;
	bool renamed = false;
	int64_t shift = 0;
	qint64 written = 0;
	QString failure;
	std::vector<char> buffer;
};

bool FragmentedCopy::writeAll(const char *data, size_t length)
{
	while (length > 0) {
		const ssize_t done = ::write(target, data, length);
		if (done < 0 && errno == EINTR)
			continue;
		if (done <= 0) {
			failure = done < 0 ? systemError() : qt_error_string(EIO);
			return false;
		}
		data += done;
		length -= size_t(done);
		written += done;
	}
	return true;
}

bool FragmentedCopy::readAt(qint64 at, char *data, size_t length)
{
	while (length > 0) {
		const ssize_t done = ::pread(source, data, length, off_t(at));
		if (done < 0 && errno == EINTR)
			continue;
		if (done <= 0) {
			// Shorter than when its boxes were read: not the file it was.
			failure = done < 0 ? systemError() : moduleText("Timecode.Damaged");
			return false;
		}
		data += done;
		length -= size_t(done);
		at += done;
	}
	return true;
}

bool FragmentedCopy::copyRange(qint64 from, qint64 to)
{
	// Media data can be gigabytes: a few megabytes at a time.
	if (buffer.empty())
		buffer.resize(4 * 1024 * 1024);
	while (from < to) {
		const size_t length = size_t(std::min<qint64>(to - from, qint64(buffer.size())));
		if (!readAt(from, buffer.data(), length) || !writeAll(buffer.data(), length))
			return false;
		from += qint64(length);
	}
	return true;
}

bool FragmentedCopy::copyShifted(const Box &found, bool fragment)
{
	if (found.size > largestIndex) {
		failure = moduleText("Timecode.Layout");
		return false;
	}
	QByteArray bytes(found.size, Qt::Uninitialized);
	if (!readAt(found.at, bytes.data(), size_t(bytes.size())))
		return false;
	if (!(fragment ? shiftFragment(bytes, shift) : shiftRandomAccess(bytes, shift))) {
		failure = moduleText("Timecode.Layout");
		return false;
	}
	return writeAll(bytes.constData(), size_t(bytes.size()));
}

QString FragmentedCopy::run(const std::vector<Box> &top, const Box &moovBox, const QByteArray &index, qint64 fileSize)
{
	const QByteArray partName = QFile::encodeName(part);
	// What an earlier try left is no use to this one.
	::unlink(partName.constData());
	target = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (target < 0)
		return systemError();
	struct stat recorded = {};
	if (::fstat(source, &recorded) != 0 || ::fchmod(target, recorded.st_mode & 07777) != 0)
		return systemError();
	shift = int64_t(index.size()) - int64_t(moovBox.size);
	const qint64 copySize = fileSize + shift;
	// Fails at once on a disk without room for the copy, before gigabytes
	// are written that the other clips' writers need; where the file system
	// cannot reserve, the writes find out.
	if (::fallocate(target, 0, 0, off_t(copySize)) != 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))
		return systemError();

	if (!copyRange(0, moovBox.at) || !writeAll(index.constData(), size_t(index.size())))
		return failure;
	qint64 copiedTo = moovBox.end();
	for (const Box &found : top) {
		if (found.at < moovBox.end())
			continue;
		const bool fragment = found.type == "moof";
		if (fragment || found.type == "mfra") {
			if (!copyRange(copiedTo, found.at) || !copyShifted(found, fragment))
				return failure;
			copiedTo = found.end();
		}
	}
	if (!copyRange(copiedTo, fileSize))
		return failure;
	if (written != copySize)
		return moduleText("Timecode.Damaged");
	if (::fdatasync(target) != 0)
		return systemError();
	const int closing = ::close(target);
	target = -1;
	if (closing != 0)
		return systemError();
	if (::rename(partName.constData(), QFile::encodeName(path).constData()) != 0)
		return systemError();
	renamed = true;
	// The new name made lasting too; the file is whole under it either way.
	const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
	const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (descriptor < 0 || ::fsync(descriptor) != 0)
		blog(LOG_WARNING, "[Tandrel] %s: its folder could not be synced after the timecode was added: %s",
		     QDir::toNativeSeparators(path).toUtf8().constData(), qPrintable(systemError()));
	if (descriptor >= 0)
		::close(descriptor);
	return QString();
}

// A new track in the index at the front of a fragmented file would move
// every fragment after it, so the file is copied with its new index, and the
// offsets that count from the file's start moved by what the index grew.
bool addTimecodeByCopy(QFile &file, const QString &path, const std::vector<Box> &top, size_t moovIndex,
		       const Index &index, TimecodeFlavour flavour, int64_t frameOfDay, FrameRate rate, qint64 fileSize,
		       QString *errorText)
{
	// The layout ffmpeg's writer leaves; a segment index's references and
	// anything else not known might point into the file.
	for (size_t i = 0; i < top.size(); i++) {
		const QByteArray &type = top[i].type;
		if (type == "sidx" || type == "ssix")
			return failWith(errorText, notAdded(moduleText("Timecode.SegmentIndex")));
		const bool filler = type == "free" || type == "skip" || type == "wide";
		const bool known =
			i == moovIndex || filler ||
			(i < moovIndex ? type == "ftyp" : type == "moof" || type == "mdat" || type == "mfra");
		if (!known)
			return failWith(errorText, notAdded(moduleText("Timecode.Layout")));
	}
	const Box &moovBox = top[moovIndex];
	const QByteArray sampleBox = timecodeSampleBox(frameOfDay);
	// The sample follows the new index, whose size depends on how wide its
	// offset is written: settled in at most two more rounds.
	QByteArray written;
	uint64_t sampleAt = uint64_t(moovBox.at);
	for (int round = 0; round < 3; round++) {
		written = newIndex(index, flavour, rate, sampleAt);
		if (written.isEmpty())
			return failWith(errorText, notAdded(moduleText("Timecode.Layout")));
		const uint64_t settled = uint64_t(moovBox.at) + uint64_t(written.size()) + 8;
		if (settled == sampleAt)
			break;
		sampleAt = settled;
	}
	const QString failure = FragmentedCopy(file.handle(), path).run(top, moovBox, written + sampleBox, fileSize);
	if (!failure.isEmpty())
		return failWith(errorText, notAdded(failure));
	return true;
}

bool addTimecode(const QString &path, TimecodeFlavour flavour, int64_t frameOfDay, FrameRate rate, QString *errorText)
{
	if (!isUsableFrameRate(rate) || frameOfDay < 0 || frameOfDay > 0xffffffffLL)
		return failWith(errorText, notAdded(moduleText("Timecode.NoRate")));
	QFile file(path);
	if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
		return failWith(errorText, notAdded(file.errorString()));
	const qint64 fileSize = file.size();

	// One index, before the movie fragments when there are any.
	std::vector<Box> top;
	if (!topLevelBoxes(file, fileSize, &top))
		return failWith(errorText, notAdded(moduleText("Timecode.Damaged")));
	size_t moovIndex = top.size();
	bool fragments = false;
	for (size_t i = 0; i < top.size(); i++) {
		if (top[i].type == "moof") {
			fragments = true;
			if (moovIndex == top.size())
				return failWith(errorText, notAdded(moduleText("Timecode.Damaged")));
		} else if (top[i].type == "moov") {
			if (moovIndex != top.size())
				return failWith(errorText, notAdded(moduleText("Timecode.Layout")));
			moovIndex = i;
		}
	}
	if (moovIndex == top.size())
		return failWith(errorText, notAdded(moduleText("Timecode.Damaged")));
	Index index;
	const QString unusable = readIndex(file, top[moovIndex], &index);
	if (!unusable.isEmpty())
		return failWith(errorText, notAdded(unusable));
	if (fragments && !index.fragmented)
		return failWith(errorText, notAdded(moduleText("Timecode.Damaged")));
	if (index.fragmented)
		return addTimecodeByCopy(file, path, top, moovIndex, index, flavour, frameOfDay, rate, fileSize,
					 errorText);
	return addTimecodeInPlace(file, fileSize, top[moovIndex], index, flavour, frameOfDay, rate, errorText);
}
} // namespace startTimecodeEdit

QString timecodeCopyPath(const QString &path)
{
	return path + QStringLiteral(".tandrel-timecode.part");
}

bool addStartTimecode(const QString &path, TimecodeFlavour flavour, int64_t frameOfDay, FrameRate rate,
		      QString *errorText)
{
	return startTimecodeEdit::addTimecode(path, flavour, frameOfDay, rate, errorText);
}
