// SPDX-License-Identifier: GPL-2.0-or-later
// Each container is walked from its start only as far as the first media it
// holds, which OBS's writers put within the first few kilobytes; a file of
// any length costs a handful of reads.
#include "take-media.hpp"

#include "ebml-number.hpp"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A container header without media is a few kilobytes. Anything larger was
// fed packets, so it is never called empty (and never deleted as empty),
// whatever a walk that gave up on it found.
constexpr qint64 largestEmptyFile = 1024 * 1024;
// How far the sequential walks (MPEG-TS packets, FLV tags) look for media.
constexpr qint64 scanLimit = 64 * 1024 * 1024;
// How many boxes, elements or tags a walk reads at most. A damaged file
// can hold millions of tiny ones; a writer's header has a few dozen before
// its first media.
constexpr int stepLimit = 10000;

uint64_t bigEndian(const QByteArray &bytes, qsizetype at, int length)
{
	uint64_t value = 0;
	for (int i = 0; i < length; i++)
		value = (value << 8) | uint8_t(bytes[at + i]);
	return value;
}

// A walk that found nothing in a file too large to be only a header
// stopped early on damage; what follows the damage is still the user's.
TakeMedia nothingFound(const QIODevice &file)
{
	return file.size() > largestEmptyFile ? TakeMedia::Playable : TakeMedia::NoMedia;
}

// MP4 and MOV: top-level boxes. The index (moov) is what a player needs;
// media is an mdat with content or a movie fragment (moof).
TakeMedia inspectIsoMedia(QIODevice &file)
{
	const qint64 size = file.size();
	bool index = false;
	bool media = false;
	qint64 at = 0;
	for (int step = 0; step < stepLimit && at + 8 <= size && file.seek(at); step++) {
		const QByteArray header = file.read(16);
		if (header.size() < 8)
			break;
		uint64_t boxSize = bigEndian(header, 0, 4);
		const QByteArray type = header.mid(4, 4);
		qint64 headerSize = 8;
		if (boxSize == 1) {
			if (header.size() < 16)
				break;
			boxSize = bigEndian(header, 8, 8);
			headerSize = 16;
		} else if (boxSize == 0) {
			// A box that runs to the end of the file: how a writer that
			// never came back to fill in the mdat size leaves it.
			boxSize = uint64_t(size - at);
		}
		if (boxSize < uint64_t(headerSize))
			break;
		const qint64 end = boxSize > uint64_t(size - at) ? size + 1 : at + qint64(boxSize);
		if (type == "moov")
			index = index || end <= size;
		else if (type == "moof")
			media = true;
		else if (type == "mdat")
			media = media || std::min(end, size) > at + headerSize;
		if (end > size)
			break;
		at = end;
	}
	if (media)
		return index ? TakeMedia::Playable : TakeMedia::NoIndex;
	return nothingFound(file);
}

struct Element {
	uint64_t id = 0;
	qint64 dataStart = 0;
	// Where the element ends; the end of the file when its size is unknown
	// (how a writer streaming the file leaves it).
	qint64 end = 0;
	bool unknownSize = false;
};

bool readElement(QIODevice &file, qint64 at, Element *element)
{
	if (!file.seek(at))
		return false;
	const QByteArray head = file.read(12);
	uint64_t size = 0;
	const int idLength = readEbmlNumber(head, 0, true, &element->id);
	const int sizeLength = idLength ? readEbmlNumber(head, idLength, false, &size, &element->unknownSize) : 0;
	if (!idLength || !sizeLength || idLength > 4)
		return false;
	element->dataStart = at + idLength + sizeLength;
	const qint64 rest = file.size() - element->dataStart;
	element->end = element->unknownSize || size > uint64_t(rest) ? file.size() : element->dataStart + qint64(size);
	return true;
}

// Matroska: media lives in the segment's clusters, which the writer adds
// whole after the header, the tracks and the tags.
TakeMedia inspectMatroska(QIODevice &file)
{
	constexpr uint64_t segmentId = 0x18538067;
	constexpr uint64_t clusterId = 0x1F43B675;
	Element element;
	qint64 at = 0;
	int steps = 0;
	while (steps++ < stepLimit && readElement(file, at, &element)) {
		if (element.id == segmentId) {
			qint64 child = element.dataStart;
			Element inner;
			while (steps++ < stepLimit && child < element.end && readElement(file, child, &inner)) {
				if (inner.id == clusterId)
					return inner.end > inner.dataStart ? TakeMedia::Playable : nothingFound(file);
				if (inner.unknownSize)
					break;
				child = inner.end;
			}
			break;
		}
		at = element.end;
	}
	return nothingFound(file);
}

// FLV: tags after the file header; a video tag that carries a frame rather
// than the decoder's configuration.
TakeMedia inspectFlv(QIODevice &file)
{
	const QByteArray header = file.read(9);
	if (header.size() < 9 || !header.startsWith("FLV"))
		return nothingFound(file);
	const qint64 size = file.size();
	qint64 at = qint64(bigEndian(header, 5, 4)) + 4;
	int steps = 0;
	while (at + 13 <= size && at < scanLimit && steps++ < stepLimit && file.seek(at)) {
		const QByteArray tag = file.read(13);
		if (tag.size() < 13)
			break;
		const int type = uint8_t(tag[0]) & 0x1f;
		const qint64 dataSize = qint64(bigEndian(tag, 1, 3));
		if (type == 9 && dataSize >= 2) {
			const uint8_t flags = uint8_t(tag[11]);
			// The extended header names its packet type in the low bits:
			// 1 and 3 carry coded frames. The classic AVC tag says 1 in
			// its second byte; other classic codecs carry frames only.
			const bool frame = (flags & 0x80)        ? ((flags & 0x0f) == 1 || (flags & 0x0f) == 3)
					   : (flags & 0x0f) == 7 ? uint8_t(tag[12]) == 1
								 : true;
			if (frame)
				return TakeMedia::Playable;
		}
		at += 11 + dataSize + 4;
	}
	return at >= scanLimit ? TakeMedia::Playable : nothingFound(file);
}

// MPEG-TS: 188-byte packets; the start of a video PES (stream 0xE0-0xEF).
TakeMedia inspectTransport(QIODevice &file)
{
	constexpr qsizetype packetSize = 188;
	qint64 scanned = 0;
	while (scanned < scanLimit) {
		const QByteArray chunk = file.read(packetSize * 512);
		for (qsizetype at = 0; at + packetSize <= chunk.size(); at += packetSize) {
			const auto *packet = reinterpret_cast<const uint8_t *>(chunk.constData() + at);
			if (packet[0] != 0x47)
				return nothingFound(file);
			const bool unitStart = packet[1] & 0x40;
			const int control = (packet[3] >> 4) & 3;
			const int payload = 4 + ((control & 2) ? 1 + packet[4] : 0);
			if (!unitStart || !(control & 1) || payload + 4 > packetSize)
				continue;
			if (packet[payload] == 0 && packet[payload + 1] == 0 && packet[payload + 2] == 1 &&
			    (packet[payload + 3] & 0xf0) == 0xe0)
				return TakeMedia::Playable;
		}
		if (chunk.size() < packetSize * 512)
			return nothingFound(file);
		scanned += chunk.size();
	}
	return TakeMedia::Playable;
}

TakeMedia inspectContainer(QIODevice &file, FileContainer container)
{
	if (file.size() == 0)
		return TakeMedia::NoMedia;
	switch (container) {
	case FileContainer::IsoMedia:
		return inspectIsoMedia(file);
	case FileContainer::Flv:
		return inspectFlv(file);
	case FileContainer::Matroska:
		return inspectMatroska(file);
	case FileContainer::TransportStream:
		return inspectTransport(file);
	case FileContainer::None:
		break;
	}
	return nothingFound(file);
}

// An HLS take's playlist is no container; its segments are checked one by
// one with inspectTransportStream().
FileContainer containerOf(FileType type)
{
	const FileTypeInfo &row = fileTypeInfo(type);
	return row.isFolder() ? FileContainer::None : row.container;
}

// Opened without following a symbolic link. A file that is not there holds
// no video; any other failure says nothing about what it holds.
TakeMedia inspectPath(const QString &path, FileContainer container, QString *readError)
{
	const int descriptor = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (descriptor < 0) {
		const int error = errno;
		if (error == ENOENT)
			return TakeMedia::NoMedia;
		if (readError)
			*readError = qt_error_string(error);
		return TakeMedia::Unreadable;
	}
	QFile file;
	if (!file.open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
		close(descriptor);
		if (readError)
			*readError = file.errorString();
		return TakeMedia::Unreadable;
	}
	const TakeMedia found = inspectContainer(file, container);
	// A walk that met a read error knows nothing sure of the file, not
	// even that a large one holds media: whatever it found, the take is
	// left as it is.
	if (file.error() != QFileDevice::NoError) {
		if (readError)
			*readError = file.errorString();
		return TakeMedia::Unreadable;
	}
	return found;
}

} // namespace

TakeMedia inspectTransportStream(const QString &path, QString *readError)
{
	return inspectPath(path, FileContainer::TransportStream, readError);
}

TakeMedia inspectTakeFile(const QString &path, FileType type, QString *readError)
{
	return inspectPath(path, containerOf(type), readError);
}

TakeMedia inspectTakeDevice(QIODevice &device, FileType type)
{
	return inspectContainer(device, containerOf(type));
}
