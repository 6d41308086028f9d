// SPDX-License-Identifier: GPL-2.0-or-later
// The table of file types: its lookups, what its writers take, and the
// README's table of file types, which must say what the code's says.
#include "files/file-types.hpp"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

// Holds the table behind fileTypes() to the README, to its own lookups and to the codecs its rows
// claim to take. For the README, the text is loaded, the table of one section is cut out of it,
// and tableProblems() compares that cell by cell and returns the differences as sentences. The
// comparison runs on the README as it stands and on copies with one fault put in, so a comparison
// that stopped noticing something fails as well. The tests share no changing state. The metatype
// declaration lets a FileType travel through a data column and QFETCH.
Q_DECLARE_METATYPE(FileType)

namespace {

// How the README's survival columns say each outcome.
const std::pair<TakeSurvival, QLatin1StringView> survivalPhrases[] = {
	{TakeSurvival::Kept, QLatin1StringView("kept")},
	{TakeSurvival::KeptLessLastFragment, QLatin1StringView("kept, less its last fragment")},
	{TakeSurvival::KeptUpToLastSeconds, QLatin1StringView("kept, up to the last seconds")},
	{TakeSurvival::LeftWithoutIndex, QLatin1StringView("left in its working folder: no index")},
	{TakeSurvival::LeftWithoutPlaylist,
	 QLatin1StringView("left in its working folder: no playlist, segments play")},
};

// A value without an entry, such as AsResolved, gives a text that is itself no known phrase, so no
// README cell can match it and the row is reported.
QString phraseOf(TakeSurvival survival)
{
	for (const auto &[value, phrase] : survivalPhrases) {
		if (value == survival)
			return phrase;
	}
	return QStringLiteral("(no phrase)");
}

// Exact and case-sensitive. It lets tableProblems() tell a phrase nobody defined from a valid
// phrase standing in the wrong row.
bool isKnownPhrase(const QString &text)
{
	for (const auto &entry : survivalPhrases) {
		if (text == entry.second)
			return true;
	}
	return false;
}

QString readReadme()
{
	// A file that cannot be opened reads as empty text, so callers have to check for that before
	// they trust a comparison.
	QFile file(QStringLiteral(TANDREL_README));
	return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The cells of one Markdown table row, trimmed; a cell written as code
// loses its backticks.
QStringList tableCells(const QString &line)
{
	// "| a | b |" splits into five pieces with three bars, or in general one more than there are
	// bars; the first and last lie outside the outer bars and are dropped below.
	QStringList cells = line.trimmed().split(QLatin1Char('|'));
	if (cells.size() >= 2) {
		cells.removeFirst();
		cells.removeLast();
	}
	for (QString &cell : cells) {
		cell = cell.trimmed();
		// The size test keeps a lone backtick from counting as both the opening and the closing
		// one.
		if (cell.size() >= 2 && cell.startsWith(QLatin1Char('`')) && cell.endsWith(QLatin1Char('`')))
			cell = cell.mid(1, cell.size() - 2);
	}
	return cells;
}

// The body rows of the first table in the README's "File types" section.
std::optional<std::vector<QStringList>> readmeRows(const QString &readme)
{
	const QStringList lines = readme.split(QLatin1Char('\n'));
	// The whole line has to equal the heading; a trailing blank would already hide the section.
	qsizetype at = lines.indexOf(QStringLiteral("### File types"));
	if (at < 0)
		return std::nullopt;
	for (at++; at < lines.size() && !lines[at].startsWith(QLatin1Char('|')); at++) {
		// A heading before any table means this section has none. Without this stop, the table of
		// a later section would be compared instead.
		if (lines[at].startsWith(QLatin1Char('#')))
			return std::nullopt;
	}
	// The header and the line under it.
	at += 2;
	std::vector<QStringList> rows;
	// If the text ended before a table came, the index is already past the last line. The bound is
	// tested first, so nothing is read there, and the result is an empty list rather than nullopt.
	for (; at < lines.size() && lines[at].startsWith(QLatin1Char('|')); at++)
		rows.push_back(tableCells(lines[at]));
	return rows;
}

// Every way the README's table differs from the code's, in words.
QStringList tableProblems(const QString &readme)
{
	const std::optional<std::vector<QStringList>> rows = readmeRows(readme);
	if (!rows)
		return {QStringLiteral("no table under \"### File types\"")};
	std::vector<const FileTypeInfo *> types;
	for (const FileTypeInfo &row : fileTypes()) {
		// A row that names no file, like Match OBS recording, has no place in the README's table.
		if (row.namesAFile())
			types.push_back(&row);
	}

	QStringList problems;
	// Rows are paired by position, so the README has to keep the code's order. Running to the
	// longer of the two lists reports surplus rows on either side.
	for (size_t i = 0; i < std::max(rows->size(), types.size()); i++) {
		if (i >= rows->size()) {
			problems.append(QStringLiteral("no row for %1").arg(QLatin1StringView(types[i]->id)));
			continue;
		}
		const QStringList &cells = (*rows)[i];
		// Tested before anything reads cells[1], including the message for a surplus row below,
		// and before the loop over all five columns.
		if (cells.size() != 5) {
			problems.append(QStringLiteral("row %1 has %2 cells: %3")
						.arg(i + 1)
						.arg(cells.size())
						.arg(cells.join(u'|')));
			continue;
		}
		if (i >= types.size()) {
			problems.append(
				QStringLiteral("row %1 (%2) is no file type of the code's").arg(i + 1).arg(cells[1]));
			continue;
		}
		const FileTypeInfo &type = *types[i];
		// In the order of the README's columns; the names in the next array and the test for
		// column 3 and up depend on the same order.
		const QString expected[] = {fileTypeLabel(type.type), QString::fromLatin1(type.id),
					    QString::fromLatin1(type.extension), phraseOf(type.obsKilled),
					    phraseOf(type.powerCut)};
		const char *const columns[] = {"file type", "id", "extension", "kill", "power cut"};
		for (int column = 0; column < 5; column++) {
			// Only the two survival columns have a fixed vocabulary. An unknown phrase also
			// differs from the expected one, but is reported once, as unknown.
			if (column >= 3 && !isKnownPhrase(cells[column]))
				problems.append(QStringLiteral("row %1 (%2): unknown phrase \"%3\"")
							.arg(i + 1)
							.arg(cells[1], cells[column]));
			else if (cells[column] != expected[column])
				problems.append(QStringLiteral("row %1 (%2): %3 is \"%4\", the code's is \"%5\"")
							.arg(i + 1)
							.arg(cells[1], QLatin1StringView(columns[column]),
							     cells[column], expected[column]));
		}
	}
	return problems;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the rows for
// the slot of the same name, which then runs once per row.
class TestFileTypes : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void readmeTableMatchesTheCode();
	void readmeCheckReportsEachDifference_data();
	void readmeCheckReportsEachDifference();
	void everyTypeIsFoundByItsIdAndStoredNumber();
	void unknownIdsAndNumbersFindNoType();
	void everyFileTypeTakesWhatAClipIsEncodedTo();
	void writersTakeTheCodecsOfObsRecording_data();
	void writersTakeTheCodecsOfObsRecording();
};

void TestFileTypes::readmeTableMatchesTheCode()
{
	const QString readme = readReadme();
	// Without this, an unreadable README would be reported as one without the table, and the path
	// would not be shown.
	QVERIFY2(!readme.isEmpty(), TANDREL_README);
	const QStringList problems = tableProblems(readme);
	QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// The check run on the README with one fault put in: each is found.
void TestFileTypes::readmeCheckReportsEachDifference_data()
{
	QTest::addColumn<QString>("from");
	QTest::addColumn<QString>("to");
	QTest::addColumn<QString>("reported");
	// The line break is part of the row: taking out the text alone would leave an empty line,
	// which ends the table early for readmeRows().
	const QString flvRow = QStringLiteral("| FLV | `flv` | `.flv` | kept | kept, up to the last seconds |\n");
	const QString hlsRow = QStringLiteral("| `hls` | `.hls` | kept | left in its working folder: no playlist, "
					      "segments play |\n");
	QTest::newRow("extension") << QStringLiteral("| `mpegts` | `.ts` |") << QStringLiteral("| `mpegts` | `.mts` |")
				   << QStringLiteral("(mpegts): extension is \".mts\"");
	// Reports name a row by the id the README gives, so the wrong id is the one expected here.
	QTest::newRow("id") << QStringLiteral("| `mov_hybrid` |") << QStringLiteral("| `hybrid_mov` |")
			    << QStringLiteral("(hybrid_mov): id");
	QTest::newRow("kill column") << QStringLiteral("| `mp4_hybrid` | `.mp4` | kept, less its last fragment |")
				     << QStringLiteral("| `mp4_hybrid` | `.mp4` | kept |")
				     << QStringLiteral("(mp4_hybrid): kill is \"kept\"");
	QTest::newRow("power cut column")
		<< QStringLiteral("| `mov` | `.mov` | kept | left in its working folder: no index |")
		<< QStringLiteral("| `mov` | `.mov` | kept | kept, up to the last seconds |")
		<< QStringLiteral("(mov): power cut is \"kept, up to the last seconds\"");
	QTest::newRow("unknown phrase") << flvRow << QStringLiteral("| FLV | `flv` | `.flv` | kept | mostly |\n")
					<< QStringLiteral("(flv): unknown phrase \"mostly\"");
	QTest::newRow("label") << QStringLiteral("| MPEG-TS |") << QStringLiteral("| Transport stream |")
			       << QStringLiteral("(mpegts): file type is \"Transport stream\"");
	// With FLV gone, the MPEG-TS row moves up into its position, and its id is compared with
	// "flv".
	QTest::newRow("row missing") << flvRow << QString() << QStringLiteral("(mpegts): id");
	// HLS has to be the last row for this report: anywhere else the added row would be paired with
	// a type and reported cell by cell.
	QTest::newRow("row added") << hlsRow << hlsRow + QStringLiteral("| AVI | `avi` | `.avi` | kept | kept |\n")
				   << QStringLiteral("(avi) is no file type");
	// One cell takes the place of two, which leaves four of the five.
	QTest::newRow("cell missing") << hlsRow << QStringLiteral("| `hls` | `.hls` | kept |\n")
				      << QStringLiteral("has 4 cells");
	QTest::newRow("no section") << QStringLiteral("### File types") << QStringLiteral("### Containers")
				    << QStringLiteral("no table");
}

void TestFileTypes::readmeCheckReportsEachDifference()
{
	QFETCH(QString, from);
	QFETCH(QString, to);
	QFETCH(QString, reported);
	QString readme = readReadme();
	// Only the file types' own section changes: other tables (the chaos
	// soak's) name the types too.
	const qsizetype start = readme.indexOf(QStringLiteral("### File types"));
	QVERIFY(start >= 0);
	// The section runs to the next heading of two or more number signs, or to the end of the text.
	// Its own heading is included, which the "no section" row needs.
	qsizetype end = readme.indexOf(QRegularExpression(QStringLiteral("\n##+ ")), start + 1);
	if (end < 0)
		end = readme.size();
	QString section = readme.mid(start, end - start);
	// No match would mean the fault was not put in, and several would put in more than one. A
	// change to the README's wording shows up here first.
	QCOMPARE(section.count(from), 1);
	section.replace(from, to);
	readme.replace(start, end - start, section);
	const QString problems = tableProblems(readme).join(QLatin1Char('\n'));
	// One fault can cause several reports, as a missing row shifts all that follow it, so the
	// expected one only has to be among them.
	QVERIFY2(problems.contains(reported), qPrintable(problems));
}

// Each row found from its id, its stored number and its type; duplicated
// ids or numbers send one of them to the other's row.
void TestFileTypes::everyTypeIsFoundByItsIdAndStoredNumber()
{
	const auto &types = fileTypes();
	for (size_t i = 0; i < types.size(); i++) {
		const FileTypeInfo &row = types[i];
		const QString id = QString::fromLatin1(row.id);
		// A lookup that finds nothing fails this comparison as well.
		QVERIFY2(fileTypeFromId(id) == row.type, row.id);
		QCOMPARE(QByteArray(fileTypeId(row.type)), QByteArray(row.id));
		// The id list has to follow the table's order, since one index serves both.
		QCOMPARE(QByteArray(fileTypeIdList()[i]), QByteArray(row.id));
		QVERIFY2(fileTypeFromStoredNumber(int(row.type)) == row.type, row.id);
		// Compares addresses: the lookup has to return the table's own row, not an equal copy.
		QCOMPARE(&fileTypeInfo(row.type), &row);
		QVERIFY(int(row.type) >= lowestStoredFileType() && int(row.type) <= highestStoredFileType());
		QVERIFY2(!fileTypeLabel(row.type).isEmpty(), row.id);
	}
	// Match OBS recording is the list's last entry and resolves to a type
	// before anything is written; until then a clip's files are MKV's.
	QCOMPARE(types.back().type, FileType::MatchObs);
	QVERIFY(!types.back().namesAFile());
	QCOMPARE(writtenFileType(FileType::MatchObs).type, FileType::Mkv);
}

void TestFileTypes::unknownIdsAndNumbersFindNoType()
{
	// The match is exact: case, a trailing blank, and a hyphen where "match_obs" has an underscore
	// each make an id unknown.
	for (const char *id : {"", "MKV", "mkv ", "avi", "match-obs", "index.m3u8"})
		QVERIFY2(!fileTypeFromId(QString::fromLatin1(id)), id);
	for (int number : {-1, 11, INT_MIN, INT_MAX})
		QVERIFY2(!fileTypeFromStoredNumber(number), qPrintable(QString::number(number)));
	// A stray number cast to a type is handled like Match OBS recording.
	const auto stray = static_cast<FileType>(42);
	// Looking up a stored number may find nothing, but these functions have to return something
	// for whatever value they get.
	QCOMPARE(QByteArray(fileTypeId(stray)), QByteArray("match_obs"));
	QVERIFY(!fileTypeInfo(stray).namesAFile());
	QCOMPARE(writtenFileType(stray).type, FileType::Mkv);
}

// Clips are H.264 (x264 or NVENC) with AAC wherever the profile's audio does
// not fit, so every type must take both; a profile's Opus is followed only
// into a type that takes it.
void TestFileTypes::everyFileTypeTakesWhatAClipIsEncodedTo()
{
	for (const FileTypeInfo &row : fileTypes()) {
		// Match OBS recording stands for another type, so the demands below apply to the type it
		// resolves to.
		if (!row.namesAFile())
			continue;
		QVERIFY2(row.takesVideo("h264") && row.takesAudio("aac"), row.id);
		// Reads as: if the profile's Opus is followed, the type takes Opus.
		QVERIFY2(!row.profileOpus || row.takesAudio("opus"), row.id);
		QVERIFY2(row.audioTracks >= 1 && row.audioTracks <= maxAudioTracks, row.id);
		QVERIFY2(row.writer.outputId && row.obsFormat && row.container != FileContainer::None, row.id);
		// AsResolved has no phrase in survivalPhrases, so a row holding it could not be described
		// in the README.
		QVERIFY2(row.obsKilled != TakeSurvival::AsResolved && row.powerCut != TakeSurvival::AsResolved, row.id);
		QVERIFY2(!row.isFolder() || row.segmentExtension, row.id);
	}
}

void TestFileTypes::writersTakeTheCodecsOfObsRecording_data()
{
	QTest::addColumn<FileType>("type");
	// Chooses the question asked: true for takesVideo(), false for takesAudio().
	QTest::addColumn<bool>("video");
	QTest::addColumn<QByteArray>("codec");
	QTest::addColumn<bool>("taken");
	QTest::newRow("flv: no hevc") << FileType::Flv << true << QByteArray("hevc") << false;
	QTest::newRow("flv: no opus") << FileType::Flv << false << QByteArray("opus") << false;
	QTest::newRow("mpeg-ts: no av1") << FileType::MpegTs << true << QByteArray("av1") << false;
	QTest::newRow("mpeg-ts: hevc") << FileType::MpegTs << true << QByteArray("hevc") << true;
	QTest::newRow("hls: no av1") << FileType::Hls << true << QByteArray("av1") << false;
	QTest::newRow("hls: no opus") << FileType::Hls << false << QByteArray("opus") << false;
	QTest::newRow("mp4: av1") << FileType::HybridMp4 << true << QByteArray("av1") << true;
	QTest::newRow("mp4: no prores") << FileType::StandardMp4 << true << QByteArray("prores") << false;
	QTest::newRow("mov: prores") << FileType::FragmentedMov << true << QByteArray("prores") << true;
	QTest::newRow("mov: no opus") << FileType::HybridMov << false << QByteArray("opus") << false;
	QTest::newRow("mkv: anything") << FileType::Mkv << true << QByteArray("vp9") << true;
	QTest::newRow("unknown name") << FileType::FragmentedMp4 << true << QByteArray("vp9") << false;
	// StandardMp4 takes "aac" as audio, so this row shows that the two kinds of codec are looked
	// up apart.
	QTest::newRow("audio name as video") << FileType::StandardMp4 << true << QByteArray("aac") << false;
	QTest::newRow("no name") << FileType::StandardMp4 << false << QByteArray() << false;
}

void TestFileTypes::writersTakeTheCodecsOfObsRecording()
{
	QFETCH(FileType, type);
	QFETCH(bool, video);
	QFETCH(QByteArray, codec);
	QFETCH(bool, taken);
	const FileTypeInfo &row = fileTypeInfo(type);
	// constData() of a null QByteArray points to an empty string, so the "no name" row needs
	// nullptr passed explicitly.
	const char *name = codec.isNull() ? nullptr : codec.constData();
	QCOMPARE(video ? row.takesVideo(name) : row.takesAudio(name), taken);
}

// These tests need no window system, so a core application is enough. The moc file is included
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestFileTypes)
#include "test-file-types.moc"
