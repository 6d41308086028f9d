// SPDX-License-Identifier: GPL-2.0-or-later
// A long randomised run over what the recovery reads from the files a
// crash left at every collection load: damaged MKV, MP4/MOV, FLV and
// MPEG-TS files, take manifests, and HLS playlists. Containers are built
// from their own structures (boxes, elements, tags, packets) with sizes of
// every kind, then cut, flipped and spliced. Nothing may crash (the
// sanitizer tree runs this too); a walk reads a bounded number of times
// however many tiny boxes or elements a file holds; a file too large to be
// a bare header is never called empty; and the recovery of a take with any
// playlist never touches a file outside its output folder. The seed is
// fixed, so a failure repeats; TANDREL_FUZZ_SEED and TANDREL_FUZZ_ROUNDS
// choose others.
#include "files/naming-pattern.hpp"
#include "files/path-reservation.hpp"
#include "files/take-manifest.hpp"
#include "files/take-media.hpp"
#include "files/take-recovery.hpp"
#include "fuzz-run.hpp"

#include <util/base.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdarg>
#include <cstdio>
#include <random>

namespace {

// A buffer that counts its reads: the walks' step limits, observed.
class CountingBuffer : public QBuffer {
public:
	explicit CountingBuffer(QByteArray *bytes) : QBuffer(bytes) {}
	qint64 reads = 0;

protected:
	// QIODevice sends its reads through this virtual method, so the count also covers reads made
	// by code that knows the buffer only as a plain device.
	qint64 readData(char *data, qint64 length) override
	{
		reads++;
		return QBuffer::readData(data, length);
	}
};

// The builders make files that are nearly well formed, so that a walk gets past the first bytes,
// and damage() breaks them afterwards. All of them share one engine, so a change in the draws of
// one builder changes every later file of the same seed.
class Generator {
public:
	explicit Generator(uint64_t seed) : engine(seed) {}

	uint64_t below(uint64_t limit) { return std::uniform_int_distribution<uint64_t>(0, limit - 1)(engine); }
	bool chance(int percent) { return int(below(100)) < percent; }

	QByteArray bytes(int maxLength)
	{
		QByteArray out(int(below(uint64_t(maxLength) + 1)), '\0');
		for (char &c : out)
			c = char(below(256));
		return out;
	}

	// A size field: small, exact, huge, zero, one, or all ones.
	uint64_t size(uint64_t exact)
	{
		// The argument is the true size, and the result is often a lie about it. Case 3 overshoots
		// by up to 63 bytes, enough to reach into the next part; ~0 becomes all ones in whatever
		// width the caller writes.
		switch (below(6)) {
		case 0:
			return 0;
		case 1:
			return 1;
		case 2:
			return exact;
		case 3:
			return exact + below(64);
		case 4:
			return ~uint64_t(0);
		default:
			return below(1 << 20);
		}
	}

	static QByteArray bigEndian(uint64_t value, int length)
	{
		// Filled from the last byte backwards; bytes that don't fit are dropped from the top.
		// 0x1234 gives 12 34 in two bytes and only 34 in one.
		QByteArray out(length, '\0');
		for (int i = length - 1; i >= 0; i--, value >>= 8)
			out[i] = char(value & 0xff);
		return out;
	}

	QByteArray isoFile()
	{
		static const char *const types[] = {"ftyp", "moov", "mdat", "moof", "free", "mfra", "wide", "uuid"};
		QByteArray out;
		const int boxes = int(below(12));
		for (int i = 0; i < boxes; i++) {
			const QByteArray body = bytes(64);
			// The 8 is the box header, a four-byte size and a four-byte type: a body of 10 bytes
			// has an exact size of 18.
			const uint64_t exact = uint64_t(body.size()) + 8;
			const uint64_t size = this->size(exact);
			const QByteArray type(types[below(std::size(types))], 4);
			// A size field of 1 announces a 64-bit size after the type. That header is 16 bytes
			// long, hence exact + 8, and its size is drawn afresh. The short form can also draw 1,
			// and then the body's first bytes get read as the long size.
			if (chance(15))
				out += bigEndian(1, 4) + type + bigEndian(this->size(exact + 8), 8) + body;
			else
				out += bigEndian(size & 0xffffffff, 4) + type + body;
		}
		return out;
	}

	// An EBML number of `length` bytes, or an all-ones (unknown) size.
	QByteArray vint(uint64_t value, int length, bool unknown)
	{
		QByteArray out = bigEndian(unknown ? ~uint64_t(0) : value, length);
		// The first byte carries the length as its highest set bit: 0x80 for one byte, 0x40 for
		// two, down to 0x01 for eight. The value 5 in two bytes is 40 05. The length must be 1 to
		// 8, and a value too big for it loses its high bits: 200 in one byte reads back as 72.
		out[0] = char((uint8_t(out[0]) & (0xff >> length)) | (0x80 >> (length - 1)));
		return out;
	}

	QByteArray element(uint32_t id, const QByteArray &body)
	{
		const int length = 1 + int(below(8));
		// An EBML id includes its own length marker, so it is written in exactly the bytes its
		// value needs: 0xEC in one, 0x1A45DFA3 in four. The size is right four times in five, and
		// independently of that one in ten is replaced by the unknown size.
		return bigEndian(id, id > 0xffffff ? 4
				     : id > 0xffff ? 3
				     : id > 0xff   ? 2
						   : 1) +
		       vint(chance(80) ? uint64_t(body.size()) : this->size(uint64_t(body.size())), length,
			    chance(10)) +
		       body;
	}

	QByteArray matroskaFile()
	{
		static const uint32_t ids[] = {0x1A45DFA3, 0x1549A966, 0x1654AE6B, 0x1254C367, 0x1F43B675, 0xEC, 0xA3};
		QByteArray segment;
		const int children = int(below(10));
		for (int i = 0; i < children; i++)
			segment += element(ids[below(std::size(ids))], bytes(48));
		QByteArray out = element(0x1A45DFA3, bytes(24)) + element(0x18538067, segment);
		// Up to 32 random bytes in front, so the header isn't where a reader expects it.
		if (chance(20))
			out = bytes(32) + out;
		return out;
	}

	QByteArray flvFile()
	{
		// Signature, version, flags and the four-byte offset make 9 bytes, which is the offset's
		// right value. The four zero bytes are the size of the tag before the first one.
		QByteArray out =
			QByteArray("FLV\x01\x05", 5) + bigEndian(chance(80) ? 9 : below(1 << 16), 4) + bigEndian(0, 4);
		const int tags = int(below(12));
		for (int i = 0; i < tags; i++) {
			const QByteArray body = bytes(40);
			const uint8_t type = chance(50) ? 9 : uint8_t(below(32));
			// The tag header is 1 + 3 + 3 + 1 + 3 = 11 bytes. The trailing size comes from the
			// real body even when the size in the header is wrong, so the two can contradict each
			// other.
			out += char(type) + bigEndian(chance(80) ? uint64_t(body.size()) : below(1 << 24), 3) +
			       bigEndian(below(1 << 24), 3) + char(0) + bigEndian(0, 3) + body +
			       bigEndian(uint64_t(body.size()) + 11, 4);
		}
		return out;
	}

	QByteArray transportFile()
	{
		QByteArray out;
		const int packets = int(below(40));
		for (int i = 0; i < packets; i++) {
			QByteArray packet = bytes(188);
			// The random part may be shorter, so the packet is padded to the full 188 bytes;
			// otherwise every later packet would lose its alignment.
			packet.resize(188, '\xff');
			packet[0] = chance(97) ? '\x47' : char(below(256));
			if (chance(30)) {
				// Finds where the payload starts: after the 4 header bytes or, when bit 0x20
				// announces an adaptation field, after its length byte and contents as well. A
				// length of 10 gives 15. The % 184 keeps the result at 188 or less, and the next
				// check skips packets without room for four bytes.
				const int at = 4 + ((uint8_t(packet[3]) & 0x20) ? 1 + uint8_t(packet[4]) % 184 : 0);
				if (at + 4 <= 188) {
					packet[at] = 0;
					packet[at + 1] = 0;
					packet[at + 2] = 1;
					// Together with the three bytes above this makes an MPEG start code with an id
					// from e0 to ef, the range for video streams.
					packet[at + 3] = char(0xe0 | below(16));
				}
			}
			out += packet;
		}
		return out;
	}

	void damage(QByteArray &data)
	{
		const int changes = int(below(4));
		// The emptiness test matters after a truncation to nothing: the flip and the copy would
		// call below(0) and use an index far outside the data.
		for (int i = 0; i < changes && !data.isEmpty(); i++) {
			switch (below(4)) {
			case 0:
				data.truncate(qsizetype(below(uint64_t(data.size()) + 1)));
				break;
			case 1:
				data[qsizetype(below(uint64_t(data.size())))] ^= char(1 << below(8));
				break;
			case 2:
				data.insert(qsizetype(below(uint64_t(data.size()) + 1)), bytes(16));
				break;
			default:
				// Repeats a piece of the file at its end; mid() returns fewer than 64 bytes when
				// the piece starts near the end.
				data += data.mid(qsizetype(below(uint64_t(data.size()))), 64);
				break;
			}
		}
	}

	QByteArray manifestText()
	{
		if (chance(70)) {
			// A manifest as the plug-in writes it, with values of any kind.
			static const char *const values[] = {"\"/tmp/x/Take.mkv\"",
							     "\"\"",
							     "\"..\"",
							     "0",
							     "3",
							     "9",
							     "-1",
							     "1e309",
							     "null",
							     "true",
							     "[]",
							     "{}",
							     "\"\\u0000\""};
			// Each field keeps its usual value at least seven times in ten, so about one manifest
			// in seventeen has all eight intact and many have just one or two odd ones.
			auto value = [&](const char *usual) {
				return QByteArray(chance(70) ? usual : values[below(std::size(values))]);
			};
			// The trailing spaces don't change the JSON, so a truncation that lands among them
			// leaves a manifest that still parses.
			return "{\"version\": " + value("1") + ", \"final_path\": " + value("\"/tmp/x/Take.mkv\"") +
			       ", \"base_name\": " + value("\"Take\"") + ", \"file_type\": " + value("0") +
			       ", \"run\": " + value("3") +
			       ", \"started_at\": " + value("\"2026-12-17T10:00:00.000Z\"") +
			       ", \"outcome\": " + value("\"saved\"") +
			       ", \"moving_to\": " + value("\"/tmp/x/Take.hls\"") + "}" +
			       QByteArray(int(below(200)), ' ');
		}
		// Loose tokens in any order, which seldom form valid JSON. 1e309 is beyond a double and
		// 1e20 beyond a 64-bit integer. The NUL is written as a JSON escape because a real one
		// would end the C string.
		static const char *const pieces[] = {"{",
						     "}",
						     "\"final_path\": ",
						     "\"/tmp/x/Take.mkv\"",
						     "\"base_name\": ",
						     "\"Take\"",
						     "\"..\"",
						     ",",
						     ": ",
						     "\"file_type\": ",
						     "0",
						     "9",
						     "-1",
						     "1e309",
						     "[",
						     "]",
						     "\"outcome\": ",
						     "\"saved\"",
						     "\"moving_to\": ",
						     "null",
						     "\"run\": ",
						     "1e20",
						     "true",
						     "\"\\u0000\"",
						     "\"started_at\": ",
						     "\"2026-13-45T99\"",
						     "   ",
						     "\n"};
		QByteArray out;
		const int count = int(below(30));
		for (int i = 0; i < count; i++)
			out += pieces[below(std::size(pieces))];
		return out;
	}

	QByteArray playlist(const QStringList &segments)
	{
		// Three entries point out of the working folder, by parent folder, absolute path and
		// backslash. index99.ts names a segment that is never written, and index0.ts ends in a
		// carriage return, as in a file with Windows line endings.
		static const char *const lines[] = {"#EXTM3U",
						    "#EXT-X-VERSION:3",
						    "#EXTINF:0.5,",
						    "#EXT-X-ENDLIST",
						    "../outside.ts",
						    "/tmp/outside.ts",
						    "..\\outside.ts",
						    "",
						    "   ",
						    "index0.ts\r",
						    "#",
						    "index99.ts"};
		QByteArray out;
		const int count = int(below(16));
		for (int i = 0; i < count; i++) {
			// The emptiness test has to come first, since below(0) would give an index outside the
			// list.
			if (!segments.isEmpty() && chance(30))
				out += segments.at(qsizetype(below(uint64_t(segments.size())))).toUtf8();
			else
				out += lines[below(std::size(lines))];
			// Without the line break two entries run together: "#" followed by "index99.ts" turns
			// the segment into a comment.
			out += chance(90) ? "\n" : "";
		}
		if (chance(10))
			out += bytes(64);
		return out;
	}

private:
	std::mt19937_64 engine;
};

FileType typeOf(FileContainer container)
{
	// There is no default label, so the compiler can warn when a container is added without a type
	// here.
	switch (container) {
	case FileContainer::IsoMedia:
		return FileType::FragmentedMp4;
	case FileContainer::Flv:
		return FileType::Flv;
	case FileContainer::TransportStream:
		return FileType::MpegTs;
	case FileContainer::Matroska:
	case FileContainer::None:
		break;
	}
	return FileType::Mkv;
}

// A file of a million tiny boxes or elements: the walk must give up long
// before its end, and not call a file this large empty.
bool walksAreBounded()
{
	QByteArray boxes;
	// The literal is split because a hex escape takes every hex digit after it: "\x08free" would
	// swallow the f. The length is given since the bytes include NULs.
	for (int i = 0; i < 1000000; i++)
		boxes += QByteArray("\x00\x00\x00\x08"
				    "free",
				    8);
	// A four-byte id, then an eight-byte unknown size, so the children count as inside this
	// element to the end of the file. Each child is two bytes: its id and 80, a one-byte size of
	// zero.
	QByteArray elements = QByteArray("\x18\x53\x80\x67\x01\xff\xff\xff\xff\xff\xff\xff", 12);
	for (int i = 0; i < 1000000; i++)
		elements += QByteArray("\xec\x80", 2);
	for (auto [bytes, type] : {std::pair{&boxes, FileType::StandardMp4}, std::pair{&elements, FileType::Mkv}}) {
		CountingBuffer buffer(bytes);
		buffer.open(QIODevice::ReadOnly);
		const TakeMedia found = inspectTakeDevice(buffer, type);
		// One read for each part would make a million, so 50000 leaves a walk room for its own
		// limit and still catches one without any. main() holds random files to the same bound.
		if (buffer.reads > 50000 || found == TakeMedia::NoMedia) {
			std::fprintf(stderr, "FAIL: a walk over a million tiny parts read %lld times and found %d\n",
				     static_cast<long long>(buffer.reads), int(found));
			return false;
		}
	}
	return true;
}

// Drops what libobs would log about each damaged take. Failures here go straight to stderr, so
// they still show.
void quiet(int, const char *, va_list, void *) {}

bool put(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList entriesOf(const QString &folder)
{
	// Hidden entries are included so that a stray working folder shows too. Sorting by name lets
	// the result be compared with a fixed list.
	return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
				      QDir::Name);
}

// One HLS take with a random playlist: whatever the playlist says, the
// recovery keeps to the output folder.
QString recoverRandomPlaylist(Generator &generate, const QString &root)
{
	QDir top(root);
	// Everything under root is deleted on each call, so it must be a folder used for nothing else.
	// Starting clean keeps one take's leftovers from affecting the next.
	top.removeRecursively();
	top.mkpath(QStringLiteral("out/.tandrel-fuzz01"));
	const QString out = top.filePath(QStringLiteral("out"));
	const QString working = top.filePath(QStringLiteral("out/.tandrel-fuzz01"));
	bool written = put(top.filePath(QStringLiteral("outside.ts")), "outside");
	QStringList segments;
	const int count = int(generate.below(4));
	for (int i = 0; i < count; i++) {
		segments.append(QStringLiteral("index%1.ts").arg(i));
		// put() stands before && so that every file is still written after one has failed.
		written = put(QDir(working).filePath(segments.last()), generate.transportFile()) && written;
	}
	written = put(QDir(working).filePath(QStringLiteral("index.m3u8")), generate.playlist(segments)) && written;
	if (!written)
		return QStringLiteral("the take could not be written");
	TakeManifest take;
	take.finalPath = QDir(out).filePath(QStringLiteral("Take.hls"));
	take.baseName = QStringLiteral("Take");
	take.fileType = FileType::Hls;
	writeTakeManifest(working, take);

	recoverTakes({out});
	// This sees files added, removed or renamed next to the output folder. A rewrite in place
	// would leave the names alone, so the content of outside.ts is checked separately below.
	if (entriesOf(root) != QStringList{QStringLiteral("out"), QStringLiteral("outside.ts")})
		return QStringLiteral("the folder above the output folder changed");
	QFile check(top.filePath(QStringLiteral("outside.ts")));
	if (!check.open(QIODevice::ReadOnly) || check.readAll() != "outside")
		return QStringLiteral("a file outside the output folder changed");
	return QString();
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	base_set_log_handler(quiet, nullptr);
	const uint64_t seed = environmentNumber("TANDREL_FUZZ_SEED", 20261217);
	const uint64_t rounds = environmentNumber("TANDREL_FUZZ_ROUNDS", 100000);
	Generator generate(seed);
	// Draws nothing from the generator, so it runs once and has no effect on what the seed
	// produces.
	if (!walksAreBounded())
		return 1;
	// Removed with its contents when main() returns, on the failure paths too.
	QTemporaryDir scratch;
	uint64_t manifestsRead = 0;
	for (uint64_t round = 0; round < rounds; round++) {
		// Relies on the four real containers having the values 1 to 4, with None left out. A
		// change to the enum's order or size has to be followed here and in the switch.
		const auto container = FileContainer(generate.below(4) + 1);
		QByteArray file;
		switch (container) {
		case FileContainer::IsoMedia:
			file = generate.isoFile();
			break;
		case FileContainer::Matroska:
			file = generate.matroskaFile();
			break;
		case FileContainer::Flv:
			file = generate.flvFile();
			break;
		default:
			file = generate.transportFile();
			break;
		}
		generate.damage(file);
		// Now and then far larger than a bare header: never called empty.
		const bool large = generate.chance(1);
		// Added after the damage, so no truncation can take it away again. The 1100 KiB of zeros
		// also leave the built structures at the front as they were.
		if (large)
			file.append(QByteArray(1100 * 1024, '\0'));
		CountingBuffer buffer(&file);
		buffer.open(QIODevice::ReadOnly);
		const TakeMedia found = inspectTakeDevice(buffer, typeOf(container));
		// An in-memory buffer has no read errors, so Unreadable is wrong for any content. A small
		// file may well be reported as empty; only a large one may not.
		if (found == TakeMedia::Unreadable || (large && found == TakeMedia::NoMedia) || buffer.reads > 50000) {
			std::fprintf(
				stderr,
				"FAIL round %llu (seed %llu): container %d, %lld bytes: found %d after %lld reads\n",
				static_cast<unsigned long long>(round), static_cast<unsigned long long>(seed),
				int(container), static_cast<long long>(file.size()), int(found),
				static_cast<long long>(buffer.reads));
			return 1;
		}

		QByteArray text = generate.manifestText();
		generate.damage(text);
		TakeManifest manifest;
		// Refusing a text is a valid answer. A manifest that is accepted must name a final path
		// and a file type that stands for a file. The count is printed at the end, and shows
		// whether enough texts still parse for this check to mean anything.
		if (parseTakeManifest(text, &manifest)) {
			manifestsRead++;
			if (manifest.finalPath.isEmpty() || !fileTypeInfo(manifest.fileType).namesAFile()) {
				std::fprintf(stderr, "FAIL round %llu (seed %llu): manifest read without a file: %s\n",
					     static_cast<unsigned long long>(round),
					     static_cast<unsigned long long>(seed), text.constData());
				return 1;
			}
		}

		// Far fewer: each is a take on disk.
		if (round % 100 == 0) {
			// The take draws from the same engine as the files, so changing how often this runs
			// also changes the content of all later rounds.
			const QString problem =
				recoverRandomPlaylist(generate, scratch.filePath(QStringLiteral("take")));
			if (!problem.isEmpty()) {
				std::fprintf(stderr, "FAIL round %llu (seed %llu): %s\n",
					     static_cast<unsigned long long>(round),
					     static_cast<unsigned long long>(seed), qPrintable(problem));
				return 1;
			}
		}
	}
	std::printf("fuzz-take-files: %llu files, manifests (%llu read as one) and %llu playlists with seed %llu\n",
		    static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(manifestsRead),
		    static_cast<unsigned long long>(rounds / 100 + 1), static_cast<unsigned long long>(seed));
	return 0;
}
