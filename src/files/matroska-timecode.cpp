// SPDX-License-Identifier: GPL-2.0-or-later
// The start timecode of a finished MKV file. FFmpeg's Matroska writer, which
// OBS's MKV recordings come from, reserves room behind its seek head for
// more entries and gives the segment an eight-byte size, so the new Tags
// can be appended and reached without moving anything already written.
#include "ebml-number.hpp"
#include "start-timecode.hpp"

#include "take-plan.hpp"
#include "text/module-text.hpp"

#include <QByteArray>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace matroskaTimecode {

// The ids are kept with their length marker bits, the way readElement() returns them and
// appendId() writes them, so they compare and copy without conversion.
constexpr uint32_t segmentId = 0x18538067;
constexpr uint32_t seekHeadId = 0x114D9B74;
constexpr uint32_t seekId = 0x4DBB;
constexpr uint32_t voidId = 0xEC;
constexpr uint32_t crcId = 0xBF;
constexpr uint32_t tracksId = 0x1654AE6B;
constexpr uint32_t clusterId = 0x1F43B675;
constexpr uint32_t tagsId = 0x1254C367;
// How far into the file the seek head and the tracks are looked for.
constexpr qint64 headerSpan = 256 * 1024;

// Offsets into the byte array that was parsed: `at` is the first id byte, `dataAt` the first byte
// after the size, `end` one past the data. The head is read from the start of the file, so there
// they are file offsets too.
struct Element {
	uint32_t id = 0;
	qsizetype at = 0;
	qsizetype dataAt = 0;
	qsizetype end = 0;
};

bool readElement(const QByteArray &bytes, qsizetype at, Element *element)
{
	uint64_t id = 0;
	uint64_t size = 0;
	const int idLength = readEbmlNumber(bytes, at, true, &id);
	const int sizeLength = idLength ? readEbmlNumber(bytes, at + idLength, false, &size) : 0;
	if (!sizeLength || id > 0xffffffffu)
		return false;
	element->id = uint32_t(id);
	element->at = at;
	element->dataAt = at + idLength + sizeLength;
	// The cap at 2^40 keeps a huge or unknown size from overflowing the sum; `end` may therefore
	// lie far beyond the bytes at hand, which the caller has to check.
	element->end = element->dataAt + qsizetype(std::min<uint64_t>(size, uint64_t(1) << 40));
	return true;
}

// Stops at the first element that cannot be read or reaches past `to` and returns those before it,
// so whatever is returned can be read in full.
std::vector<Element> children(const QByteArray &bytes, qsizetype from, qsizetype to)
{
	std::vector<Element> found;
	for (qsizetype at = from; at < to;) {
		Element element;
		if (!readElement(bytes, at, &element) || element.end > to)
			break;
		found.push_back(element);
		at = element.end;
	}
	return found;
}

void appendId(QByteArray &bytes, uint32_t id)
{
	// Leading zero bytes are dropped: 0x4DBB is written as 4D BB, 0xEC as the single byte EC.
	for (int shift = 24; shift >= 0; shift -= 8) {
		if ((id >> shift) != 0 || shift == 0)
			bytes.append(char((id >> shift) & 0xff));
	}
}

// An element with an eight-byte size, which never needs to grow.
QByteArray element(uint32_t id, const QByteArray &data)
{
	QByteArray bytes;
	appendId(bytes, id);
	bytes.append(char(0x01));
	for (int shift = 48; shift >= 0; shift -= 8)
		bytes.append(char((uint64_t(data.size()) >> shift) & 0xff));
	return bytes + data;
}

QByteArray unsignedElement(uint32_t id, uint64_t value)
{
	QByteArray data;
	for (int shift = 56; shift >= 0; shift -= 8)
		data.append(char((value >> shift) & 0xff));
	return element(id, data);
}

// The usual reflected CRC-32. Subtracting the low bit from zero gives a mask of all ones or all
// zeros, which applies the polynomial only when that bit is set.
uint32_t crc32(const QByteArray &bytes)
{
	uint32_t crc = 0xffffffffu;
	for (const char byte : bytes) {
		crc ^= uint8_t(byte);
		for (int bit = 0; bit < 8; bit++)
			crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
	}
	return ~crc;
}

uint64_t unsignedValue(const QByteArray &bytes, const Element &element)
{
	uint64_t value = 0;
	for (qsizetype at = element.dataAt; at < element.end; at++)
		value = (value << 8) | uint8_t(bytes[at]);
	return value;
}

bool failWith(QString *errorText, const QString &reason)
{
	if (errorText)
		*errorText = moduleText("Timecode.NotAdded").arg(reason);
	return false;
}

bool addTimecode(const QString &path, int64_t frameOfDay, FrameRate rate, QString *errorText)
{
	const QString timecode = frameTimecode(frameOfDay, rate);
	if (timecode.isEmpty() || frameOfDay < 0)
		return failWith(errorText, moduleText("Timecode.NoRate"));
	QFile file(path);
	// Unbuffered, so that written bytes have left Qt before fsync() is called on the descriptor.
	if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
		return failWith(errorText, file.errorString());
	const qint64 fileSize = file.size();
	const QByteArray head = file.read(headerSpan);

	// The EBML header, then the segment with its eight-byte size.
	Element header;
	Element segment;
	// Twelve bytes are a four-byte id and an eight-byte size. The new size is later written over
	// the eight bytes before the segment's data, so any other layout is refused.
	if (!readElement(head, 0, &header) || !readElement(head, header.end, &segment) || segment.id != segmentId ||
	    segment.dataAt - segment.at != 12 || uint8_t(head[segment.at + 4]) != 0x01)
		return failWith(errorText, moduleText("Timecode.Damaged"));

	const std::vector<Element> level1 = children(head, segment.dataAt, head.size());
	// The Void has to follow the seek head directly, because both are overwritten as one span.
	if (level1.size() < 2 || level1[0].id != seekHeadId || level1[1].id != voidId)
		return failWith(errorText, moduleText("Timecode.Damaged"));
	const Element &seekHead = level1[0];
	const qsizetype spanEnd = level1[1].end;
	uint64_t videoUid = 0;
	for (const Element &top : level1) {
		if (top.id == clusterId)
			break;
		if (top.id != tracksId)
			continue;
		for (const Element &entry : children(head, top.dataAt, top.end)) {
			uint64_t type = 0;
			uint64_t uid = 0;
			for (const Element &field : children(head, entry.dataAt, entry.end)) {
				if (field.id == 0x83)
					type = unsignedValue(head, field);
				else if (field.id == 0x73C5)
					uid = unsignedValue(head, field);
			}
			// Track type 1 is video; the first such track with a nonzero uid is taken.
			if (type == 1 && videoUid == 0)
				videoUid = uid;
		}
	}
	if (videoUid == 0)
		return failWith(errorText, moduleText("Timecode.NoVideo"));

	// The new Tags: the segment's and the video track's TIMECODE.
	const QByteArray simpleTag =
		element(0x67C8, element(0x45A3, QByteArrayLiteral("TIMECODE")) + element(0x4487, timecode.toUtf8()));
	// The empty target makes the first tag apply to the whole segment; the second names the video
	// track by its uid.
	const QByteArray tags = element(
		tagsId, element(0x7373, element(0x63C0, QByteArray()) + simpleTag) +
				element(0x7373, element(0x63C0, unsignedElement(0x63C5, videoUid)) + simpleTag));
	const qint64 tagsAt = fileSize;

	// The seek head with one more entry, and a Void over the rest of the
	// room the writer left for it.
	QByteArray seeks;
	// Old entries are copied unchanged, as nothing they point to moves. The old checksum is left
	// out, since it would not match the longer list.
	for (const Element &entry : children(head, seekHead.dataAt, seekHead.end)) {
		if (entry.id == seekId)
			seeks += head.mid(entry.at, entry.end - entry.at);
	}
	QByteArray tagsIdBytes;
	appendId(tagsIdBytes, tagsId);
	// Seek positions count from the start of the segment's data: with data at 52 and Tags at
	// 1,000,000 the entry holds 999,948.
	seeks += element(seekId,
			 element(0x53AB, tagsIdBytes) + unsignedElement(0x53AC, uint64_t(tagsAt - segment.dataAt)));
	QByteArray crc;
	const uint32_t sum = crc32(seeks);
	for (int shift = 0; shift < 32; shift += 8)
		crc.append(char((sum >> shift) & 0xff));
	QByteArray newHead;
	appendId(newHead, crcId);
	newHead.append(char(0x84));
	newHead = element(seekHeadId, newHead + crc + seeks);
	const qsizetype room = spanEnd - seekHead.at;
	const qsizetype rest = room - newHead.size();
	// The Void needs one id byte and eight size bytes. With a room of 160 and a new seek head of
	// 120, 40 remain and 31 of them are padding, so the span ends where it did before.
	if (rest < 9)
		return failWith(errorText, moduleText("Timecode.NoRoom"));
	QByteArray filler;
	filler.append(char(voidId));
	filler.append(char(0x01));
	for (int shift = 48; shift >= 0; shift -= 8)
		filler.append(char((uint64_t(rest - 9) >> shift) & 0xff));
	filler.append(QByteArray(rest - 9, '\0'));
	QByteArray size;
	size.append(char(0x01));
	// The segment now reaches to the end of the appended Tags.
	const uint64_t segmentSize = uint64_t(fileSize + tags.size() - segment.dataAt);
	for (int shift = 48; shift >= 0; shift -= 8)
		size.append(char((segmentSize >> shift) & 0xff));
	// The segment's size lies right before the seek head.
	const QByteArray front = size + head.mid(segment.dataAt, seekHead.at - segment.dataAt) + newHead + filler;

	const auto failure = [&file]() {
		// errno is read first, before another call can change it; a failed fsync() sets no error
		// on the QFile.
		const int code = errno;
		return file.error() != QFileDevice::NoError ? file.errorString() : qt_error_string(code);
	};
	// The Tags go to disk before anything refers to them. Until the front is rewritten the old
	// header still describes the old file, so a failure here is undone by cutting the file back.
	if (!file.seek(fileSize) || file.write(tags) != tags.size() || !file.flush() || ::fsync(file.handle()) != 0) {
		const QString reason = failure();
		file.resize(fileSize);
		return failWith(errorText, reason);
	}
	// The file is not cut back on a failure here: part of the front may already be written and
	// refer to the Tags.
	if (!file.seek(segment.dataAt - 8) || file.write(front) != front.size() || ::fsync(file.handle()) != 0) {
		const QString reason = failure();
		return failWith(errorText, reason);
	}
	return true;
}

} // namespace matroskaTimecode

bool addMatroskaTimecode(const QString &path, int64_t frameOfDay, FrameRate rate, QString *errorText)
{
	return matroskaTimecode::addTimecode(path, frameOfDay, rate, errorText);
}
