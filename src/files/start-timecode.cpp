// SPDX-License-Identifier: GPL-2.0-or-later
// The timecode track is laid out as FFmpeg's own MOV/MP4 writer lays it out
// for its -timecode option, which is what editors and ffprobe are known to
// read: a tmcd sample description with the frame rate and the drop-frame
// flag, one four-byte sample holding the frame count, and a tref/tmcd in
// the video track naming it.
#include "start-timecode.hpp"

#include "take-plan.hpp"
#include "text/module-text.hpp"

#include <QByteArray>
#include <QFile>

#include <unistd.h>

#include <cerrno>

#include <algorithm>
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

bool addTimecode(const QString &path, TimecodeFlavour flavour, int64_t frameOfDay, FrameRate rate, QString *errorText)
{
	if (!isUsableFrameRate(rate) || frameOfDay < 0 || frameOfDay > 0xffffffffLL)
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(moduleText("Timecode.NoRate")));
	QFile file(path);
	if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(file.errorString()));
	const qint64 fileSize = file.size();

	// The top-level boxes: one index, and no movie fragments.
	qint64 moovAt = -1;
	qint64 moovSize = 0;
	for (qint64 at = 0; at + 8 <= fileSize;) {
		if (!file.seek(at))
			break;
		const QByteArray head = file.read(16);
		uint64_t size = readBig(head, 0, 4);
		const QByteArray type = head.mid(4, 4);
		if (size == 1 && head.size() == 16)
			size = readBig(head, 8, 8);
		else if (size == 0)
			size = uint64_t(fileSize - at);
		if (size < 8 || size > uint64_t(fileSize - at))
			return failWith(errorText, moduleText("Timecode.NotAdded").arg(moduleText("Timecode.Damaged")));
		if (type == "moof" || (type == "moov" && moovAt >= 0))
			return failWith(errorText,
					moduleText("Timecode.NotAdded").arg(moduleText("Timecode.Fragmented")));
		if (type == "moov") {
			moovAt = at;
			moovSize = qint64(size);
		}
		at += qint64(size);
	}
	if (moovAt < 0 || moovSize > largestIndex)
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(moduleText("Timecode.Damaged")));
	if (!file.seek(moovAt))
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(file.errorString()));
	const QByteArray moov = file.read(moovSize);
	std::vector<Box> top;
	if (moov.size() != moovSize || !childBoxes(moov, 0, moov.size(), &top) || top.size() != 1)
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(moduleText("Timecode.Damaged")));
	const Box movie = top.front();
	std::vector<Box> children;
	if (!childBoxes(moov, movie.body(), movie.end(), &children))
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(moduleText("Timecode.Damaged")));
	const Box *mvhd = findBox(children, "mvhd");
	if (!mvhd || findBox(children, "mvex"))
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(moduleText("Timecode.Fragmented")));
	const bool mvhdLong = uint8_t(moov[mvhd->body()]) == 1;
	const qsizetype nextIdAt = mvhd->at + (mvhdLong ? 116 : 104);
	if (mvhd->end() < nextIdAt + 4)
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(moduleText("Timecode.Damaged")));

	VideoTrack video;
	bool haveVideo = false;
	uint32_t highestId = 0;
	qsizetype lastTrakEnd = -1;
	for (const Box &child : children) {
		if (child.type != "trak")
			continue;
		VideoTrack candidate;
		uint32_t id = 0;
		QByteArray handler;
		if (!readVideoTrack(moov, child, &candidate, &id, &handler))
			return failWith(errorText, moduleText("Timecode.NotAdded").arg(moduleText("Timecode.Damaged")));
		if (handler == "tmcd")
			return failWith(errorText, moduleText("Timecode.NotAdded").arg(moduleText("Timecode.HasOne")));
		if (handler == "vide" && !haveVideo) {
			video = candidate;
			haveVideo = true;
		}
		highestId = std::max(highestId, id);
		lastTrakEnd = child.end();
	}
	if (!haveVideo || video.trak.header != 8 || movie.header != 8 || mvhd->at > video.trak.at)
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(moduleText("Timecode.NoVideo")));
	uint32_t timecodeId = uint32_t(readBig(moov, nextIdAt, 4));
	if (timecodeId <= highestId || timecodeId == 0xffffffffu)
		timecodeId = highestId + 1;

	// The new index: the old one's boxes, the video track referring to the
	// timecode track, which follows the last track.
	const qint64 sampleAt = fileSize + 8;
	QByteArray body = moov.mid(movie.body(), video.trak.at - movie.body());
	body += referencingTrack(moov, video, timecodeId);
	body += moov.mid(video.trak.end(), lastTrakEnd - video.trak.end());
	body += timecodeTrack(video, timecodeId, flavour, rate, uint64_t(sampleAt));
	body += moov.mid(lastTrakEnd, movie.end() - lastTrakEnd);
	QByteArray index = box("moov", body);
	const qsizetype newNextIdAt = nextIdAt;
	writeBig(index, newNextIdAt, uint64_t(timecodeId) + 1, 4);
	QByteArray sample;
	appendBig(sample, uint64_t(frameOfDay), 4);
	const QByteArray appended = box("mdat", sample) + index;

	// Appended and synced before anything of the recording changes; a
	// failure takes the appended bytes away again.
	if (!file.seek(fileSize) || file.write(appended) != appended.size() || !syncFile(file)) {
		const QString reason = failureOf(file);
		file.resize(fileSize);
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(reason));
	}
	if (!file.seek(moovAt + 4) || file.write("free", 4) != 4 || !syncFile(file)) {
		const QString reason = failureOf(file);
		file.resize(fileSize);
		return failWith(errorText, moduleText("Timecode.NotAdded").arg(reason));
	}
	return true;
}

} // namespace startTimecodeEdit

bool addStartTimecode(const QString &path, TimecodeFlavour flavour, int64_t frameOfDay, FrameRate rate,
		      QString *errorText)
{
	return startTimecodeEdit::addTimecode(path, flavour, frameOfDay, rate, errorText);
}
