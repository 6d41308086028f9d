// SPDX-License-Identifier: GPL-2.0-or-later
// Naming patterns expanded into safe base names, extensions and shown names.
#include "files/naming-pattern.hpp"

#include <QTest>

// Pins the exact strings that expandNamingPattern, fileExtension, composeFileName and
// displayFileName return. The checking slots are paired with slots of the same name ending in
// _data: Qt Test fills the table from the latter, then calls the check once per row, which reads
// its columns by name with QFETCH. The expansion tests start from a fresh sampleContext and change
// just the fields they are about, and expandSource narrows this to the source name. The class
// holds no state, so rows do not depend on each other. FileType is made known to the meta-type
// system so that it can be a table column.
Q_DECLARE_METATYPE(FileType)

namespace {

// 19:05 catches a 12-hour clock, March 9th a missing zero.
NamingContext sampleContext()
{
	NamingContext context;
	// The three names differ, so a token filled from the wrong field shows up in the result.
	context.sourceName = QStringLiteral("Cam");
	context.sceneName = QStringLiteral("Main");
	context.collectionName = QStringLiteral("Show");
	context.startedAt = QDateTime(QDate(2024, 3, 9), QTime(19, 5, 3));
	// Single digits make the zero padding visible: 7 becomes 007 and 3 becomes 03.
	context.sessionNumber = 7;
	context.clipNumber = 3;
	context.isScene = false;
	return context;
}

// The pattern is the source token alone, so the result shows what cleaning, guarding and cutting
// did to that one value, with no literal text around it.
QString expandSource(const QString &sourceName)
{
	NamingContext context = sampleContext();
	context.sourceName = sourceName;
	return expandNamingPattern(QStringLiteral("{source}"), context);
}

const QString grinning = QStringLiteral("\U0001F600"); // 4 UTF-8 bytes, a surrogate pair in UTF-16

} // namespace

class TestNamingPattern : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void expandsPatterns_data();
	void expandsPatterns();
	void numbersAndTypeComeFromTheContext_data();
	void numbersAndTypeComeFromTheContext();
	void sanitisesSourceNames_data();
	void sanitisesSourceNames();
	void guardsWindowsDeviceNames_data();
	void guardsWindowsDeviceNames();
	void boundsNamesTo150Utf8Bytes_data();
	void boundsNamesTo150Utf8Bytes();
	void mapsFileTypesToExtensions_data();
	void mapsFileTypesToExtensions();
	void composesFileNames_data();
	void composesFileNames();
	void showsSavedFileNames_data();
	void showsSavedFileNames();
};

void TestNamingPattern::expandsPatterns_data()
{
	QTest::addColumn<QString>("pattern");
	QTest::addColumn<QString>("expected");
	const QString byDefault = QStringLiteral("2024-03-09_19-05-03_Cam");
	QTest::newRow("empty uses default") << QString() << byDefault;
	// Spaces and a tab count as an empty pattern and bring in the default, unlike the dots in the
	// last row, which are a real pattern that ends up empty.
	QTest::newRow("blank uses default") << QStringLiteral(" \t ") << byDefault;
	QTest::newRow("default") << defaultNamingPattern() << byDefault;
	// Session is padded to three digits and clip to two; type reads "source" because isScene is
	// false in the sample.
	QTest::newRow("every token") << QStringLiteral(
						"{date} {time} {source} {scene} {collection} {session} {clip} {type}")
				     << QStringLiteral("2024-03-09 19-05-03 Cam Main Show 007 03 source");
	QTest::newRow("token twice") << QStringLiteral("{date}{date}") << QStringLiteral("2024-03-092024-03-09");
	QTest::newRow("literal text") << QStringLiteral("Interview") << QStringLiteral("Interview");
	// Tokens match by exact lower-case spelling. Whatever does not match, here and in the rows
	// below, stays in the name with its braces.
	QTest::newRow("upper case is no token") << QStringLiteral("{DATE}") << QStringLiteral("{DATE}");
	QTest::newRow("mixed case is no token") << QStringLiteral("{Date}_{clip}") << QStringLiteral("{Date}_03");
	QTest::newRow("unknown token") << QStringLiteral("{foo}-{source}") << QStringLiteral("{foo}-Cam");
	QTest::newRow("empty braces") << QStringLiteral("{}") << QStringLiteral("{}");
	// Only the inner {clip} is a token; the outer braces are literal text and survive around 03.
	QTest::newRow("nested braces") << QStringLiteral("{{clip}}") << QStringLiteral("{03}");
	QTest::newRow("unclosed brace") << QStringLiteral("{clip") << QStringLiteral("{clip");
	QTest::newRow("space inside braces") << QStringLiteral("{ clip}") << QStringLiteral("{ clip}");
	// Expansion gives "..Cam.. ", and dots and spaces are then stripped from both ends.
	QTest::newRow("outer dots and spaces") << QStringLiteral("..{source}.. ") << QStringLiteral("Cam");
	// A typed media ending is removed whatever its case, so adding the real extension later does
	// not double it.
	QTest::newRow("media ending in any case") << QStringLiteral("{source}.MP4") << QStringLiteral("Cam");
	// The cut is not repeated: "Cam.mp4.mov" loses .mov and keeps .mp4 as part of the name.
	QTest::newRow("only one ending cut") << QStringLiteral("{source}.mp4.mov") << QStringLiteral("Cam.mp4");
	// Stripping the dots leaves nothing, and a file needs a name, so the fixed word steps in.
	QTest::newRow("reduces to nothing") << QStringLiteral("...") << QStringLiteral("Source");
}

void TestNamingPattern::expandsPatterns()
{
	QFETCH(QString, pattern);
	QFETCH(QString, expected);
	QCOMPARE(expandNamingPattern(pattern, sampleContext()), expected);
}

void TestNamingPattern::numbersAndTypeComeFromTheContext_data()
{
	// Qt Test checks each value against its column's type, so the number literals below need the u
	// suffix to be uint.
	QTest::addColumn<uint>("session");
	QTest::addColumn<uint>("clip");
	QTest::addColumn<bool>("isScene");
	QTest::addColumn<QString>("expected");
	QTest::newRow("padded") << 7u << 3u << false << QStringLiteral("007-03-source");
	QTest::newRow("zero") << 0u << 0u << true << QStringLiteral("000-00-scene");
	// The widths are minimums: 1234 is not cut to three digits, nor 100 to two.
	QTest::newRow("already wide") << 1234u << 100u << true << QStringLiteral("1234-100-scene");
	// The largest 32-bit unsigned value would come out as -1 if it passed through a signed int.
	QTest::newRow("largest") << 4294967295u << 4294967295u << false
				 << QStringLiteral("4294967295-4294967295-source");
}

void TestNamingPattern::numbersAndTypeComeFromTheContext()
{
	QFETCH(uint, session);
	QFETCH(uint, clip);
	QFETCH(bool, isScene);
	QFETCH(QString, expected);
	NamingContext context = sampleContext();
	context.sessionNumber = session;
	context.clipNumber = clip;
	context.isScene = isScene;
	QCOMPARE(expandNamingPattern(QStringLiteral("{session}-{clip}-{type}"), context), expected);
}

void TestNamingPattern::sanitisesSourceNames_data()
{
	QTest::addColumn<QString>("sourceName");
	QTest::addColumn<QString>("expected");
	QTest::newRow("colon and slash") << QStringLiteral("Cam 1: Wide/Left") << QStringLiteral("Cam 1_ Wide_Left");
	// The slashes become underscores, giving ".._.._x", and the strip then removes the two leading
	// dots. The inner dots are harmless without separators and stay.
	QTest::newRow("parent folders") << QStringLiteral("../../x") << QStringLiteral("_.._x");
	QTest::newRow("both separators") << QStringLiteral("a/b\\c") << QStringLiteral("a_b_c");
	// Replacement is one for one: seven reserved characters give seven underscores, not a single
	// one for the run.
	QTest::newRow("reserved characters") << QStringLiteral("x<>:\"|?*y") << QStringLiteral("x_______y");
	// The literal is split because a hex escape takes in every hex digit after it: "\x01" directly
	// followed by "d" would be read as one escape.
	QTest::newRow("control characters") << QStringLiteral("a\tb\nc\x01"
							      "d\x7f"
							      "e\x1f")
					    << QStringLiteral("a_b_c_d_e_");
	// The text after the NUL must survive; a conversion through a C string would end the name at
	// "a".
	QTest::newRow("nul character") << QString(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"))
				       << QStringLiteral("a_b");
	// Inserted values are not searched for tokens again, otherwise this source name would turn
	// into 03.
	QTest::newRow("token text is not expanded") << QStringLiteral("{clip}") << QStringLiteral("{clip}");
	QTest::newRow("token-like text stays") << QStringLiteral("{DATE}") << QStringLiteral("{DATE}");
	// Half a surrogate pair would make every expression match nothing.
	QTest::newRow("lone surrogate") << QString(QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b/c"))
					<< QString(QStringLiteral("a") + QChar(QChar::ReplacementCharacter) +
						   QStringLiteral("b_c"));
	// The letter e plus a combining accent becomes the single character U+00E9, so both spellings
	// of a name give the same file name.
	QTest::newRow("decomposed accent composed") << QStringLiteral("Cafe\u0301") << QStringLiteral("Caf\u00e9");
	QTest::newRow("trailing dots") << QStringLiteral("Cam...") << QStringLiteral("Cam");
	QTest::newRow("dots and spaces around") << QStringLiteral(" . Cam . . ") << QStringLiteral("Cam");
	// Nothing is left after the strip, so the fallback word is used, as for an empty name.
	QTest::newRow("dots and spaces only") << QStringLiteral(" . ") << QStringLiteral("Source");
	QTest::newRow("empty name") << QString() << QStringLiteral("Source");
	QTest::newRow("playlist ending") << QStringLiteral("Cam.m3u8") << QStringLiteral("Cam");
	// The final dot has to go before the ending is looked for; with it in place the name does not
	// end in .hls.
	QTest::newRow("ending then dot") << QStringLiteral("Cam.hls.") << QStringLiteral("Cam");
	// Cutting .TS uncovers a space at the end, so the strip is needed after the cut as well.
	QTest::newRow("space before ending") << QStringLiteral("Cam .TS") << QStringLiteral("Cam");
	// The leading dot is stripped first, which leaves "mp4" with no dot and therefore no ending to
	// cut.
	QTest::newRow("ending alone") << QStringLiteral(".mp4") << QStringLiteral("mp4");
	QTest::newRow("other extension kept") << QStringLiteral("Cam.avi") << QStringLiteral("Cam.avi");
}

void TestNamingPattern::sanitisesSourceNames()
{
	QFETCH(QString, sourceName);
	QFETCH(QString, expected);
	QCOMPARE(expandSource(sourceName), expected);
}

void TestNamingPattern::guardsWindowsDeviceNames_data()
{
	QTest::addColumn<QString>("sourceName");
	QTest::addColumn<QString>("expected");
	// Windows reserves these names in every folder; the underscore in front makes an ordinary name
	// and keeps the rest readable.
	QTest::newRow("CON") << QStringLiteral("CON") << QStringLiteral("_CON");
	QTest::newRow("lower case") << QStringLiteral("con") << QStringLiteral("_con");
	// Windows also accepts the superscript digits one to three in COM and LPT names, so U+00B9
	// counts like a plain 1.
	QTest::newRow("superscript digit") << QStringLiteral("LPT\u00b9") << QStringLiteral("_LPT\u00b9");
	QTest::newRow("COM digit") << QStringLiteral("com3") << QStringLiteral("_com3");
	QTest::newRow("console input") << QStringLiteral("CONIN$") << QStringLiteral("_CONIN$");
	// The part before the dot decides, since Windows may take CON.backup for the device too.
	QTest::newRow("with extension") << QStringLiteral("CON.backup") << QStringLiteral("_CON.backup");
	// The guard must see the name after the ending is cut: what remains here is the bare "nul".
	QTest::newRow("media ending cut first") << QStringLiteral("nul.mkv") << QStringLiteral("_nul");
	QTest::newRow("trailing dot stripped first") << QStringLiteral("AUX.") << QStringLiteral("_AUX");
	// The whole part before a dot has to match; a name that merely begins like a device is left
	// alone, as are the three rows below.
	QTest::newRow("longer word") << QStringLiteral("CONSOLE") << QStringLiteral("CONSOLE");
	QTest::newRow("two digits") << QStringLiteral("COM10") << QStringLiteral("COM10");
	QTest::newRow("no digit") << QStringLiteral("LPT") << QStringLiteral("LPT");
	QTest::newRow("followed by space") << QStringLiteral("PRN x") << QStringLiteral("PRN x");
	// Windows drops spaces before the dot, so these open the device too.
	QTest::newRow("spaces before a dot") << QStringLiteral("CON .backup") << QStringLiteral("_CON .backup");
	QTest::newRow("many spaces before a dot") << QStringLiteral("lpt1   .x") << QStringLiteral("_lpt1   .x");
	// The length cut drops the text after the spaces and the final strip
	// the spaces, which leaves the bare device name.
	QTest::newRow("bare after cut") << QStringLiteral("CON") + QString(160, u' ') + QStringLiteral("x")
					<< QStringLiteral("_CON");
}

void TestNamingPattern::guardsWindowsDeviceNames()
{
	QFETCH(QString, sourceName);
	QFETCH(QString, expected);
	QCOMPARE(expandSource(sourceName), expected);
}

void TestNamingPattern::boundsNamesTo150Utf8Bytes_data()
{
	QTest::addColumn<QString>("sourceName");
	QTest::addColumn<QString>("expected");
	QTest::newRow("300 ASCII letters") << QString(300, u'x') << QString(150, u'x');
	QTest::newRow("exactly 150 bytes") << QString(150, u'x') << QString(150, u'x');
	// The limit counts bytes, not characters: 100 letters take 200 bytes, and 75 of them fill 150.
	QTest::newRow("two-byte characters") << QString(100, u'\u00e9') << QString(75, u'\u00e9');
	// One byte plus 49 times 3 is 148; a fiftieth sign would need 151, so the name ends short of
	// the limit.
	QTest::newRow("three-byte characters")
		<< QStringLiteral("a") + QString(60, u'\u20ac') << QStringLiteral("a") + QString(49, u'\u20ac');
	// 37 emoji take 148 bytes and a 38th would reach 152.
	QTest::newRow("emoji") << grinning.repeated(50) << grinning.repeated(37);
	// One byte in front moves the 150-byte mark into the middle of a pair.
	QTest::newRow("emoji after a letter")
		<< QStringLiteral("a") + grinning.repeated(50) << QStringLiteral("a") + grinning.repeated(37);
	// Two bytes plus 37 times 4 is exactly 150, so the last whole emoji still fits.
	QTest::newRow("emoji after two letters")
		<< QStringLiteral("ab") + grinning.repeated(50) << QStringLiteral("ab") + grinning.repeated(37);
	// The first 150 bytes end in the space, so the strip has to follow the cut and leaves 149. In
	// the next row it takes two dots and leaves 148.
	QTest::newRow("space at the cut") << QString(149, u'x') + QStringLiteral(" tail") << QString(149, u'x');
	QTest::newRow("dots at the cut") << QString(148, u'x') + QStringLiteral("..tail") << QString(148, u'x');
}

void TestNamingPattern::boundsNamesTo150Utf8Bytes()
{
	QFETCH(QString, sourceName);
	QFETCH(QString, expected);
	const QString name = expandSource(sourceName);
	QCOMPARE(name, expected);
	// Both rules are also checked apart from the expected text, so a wrong row cannot hide a name
	// that is too long or ends in half a surrogate pair.
	QVERIFY(name.toUtf8().size() <= 150);
	QVERIFY(name.isValidUtf16());
}

void TestNamingPattern::mapsFileTypesToExtensions_data()
{
	// The column is a plain int so that rows can hold numbers outside the enumeration. The index
	// is tied to the order of FileType: reordering it breaks these rows.
	QTest::addColumn<int>("index");
	QTest::addColumn<QString>("extension");
	QTest::newRow("Mkv") << 0 << QStringLiteral(".mkv");
	QTest::newRow("FragmentedMp4") << 1 << QStringLiteral(".mp4");
	QTest::newRow("FragmentedMov") << 2 << QStringLiteral(".mov");
	QTest::newRow("HybridMp4") << 3 << QStringLiteral(".mp4");
	QTest::newRow("HybridMov") << 4 << QStringLiteral(".mov");
	QTest::newRow("StandardMp4") << 5 << QStringLiteral(".mp4");
	QTest::newRow("StandardMov") << 6 << QStringLiteral(".mov");
	QTest::newRow("Flv") << 7 << QStringLiteral(".flv");
	QTest::newRow("MpegTs") << 8 << QStringLiteral(".ts");
	QTest::newRow("Hls") << 9 << QStringLiteral(".hls");
	// MatchObs has no container of its own, and it gets .mkv just like the out-of-range numbers
	// below.
	QTest::newRow("MatchObs unresolved") << 10 << QStringLiteral(".mkv");
	QTest::newRow("negative") << -1 << QStringLiteral(".mkv");
	QTest::newRow("beyond the list") << 11 << QStringLiteral(".mkv");
}

void TestNamingPattern::mapsFileTypesToExtensions()
{
	QFETCH(int, index);
	QFETCH(QString, extension);
	QCOMPARE(fileExtension(index), extension);
	// The int and FileType overloads must agree, for the out-of-range numbers too.
	QCOMPARE(fileExtension(static_cast<FileType>(index)), extension);
}

void TestNamingPattern::composesFileNames_data()
{
	QTest::addColumn<FileType>("type");
	QTest::addColumn<QString>("expected");
	QTest::newRow("Mkv") << FileType::Mkv << QStringLiteral("Cam (2).mkv");
	QTest::newRow("StandardMov") << FileType::StandardMov << QStringLiteral("Cam (2).mov");
	QTest::newRow("MatchObs unresolved") << FileType::MatchObs << QStringLiteral("Cam (2).mkv");
	// For HLS the base name becomes a folder, and the file inside it has a fixed name.
	QTest::newRow("Hls names the playlist") << FileType::Hls << QStringLiteral("Cam (2).hls/index.m3u8");
}

void TestNamingPattern::composesFileNames()
{
	QFETCH(FileType, type);
	QFETCH(QString, expected);
	QCOMPARE(composeFileName(QStringLiteral("Cam (2)"), type), expected);
}

void TestNamingPattern::showsSavedFileNames_data()
{
	QTest::addColumn<QString>("path");
	QTest::addColumn<QString>("shown");
	QTest::newRow("file") << QStringLiteral("/rec/Take.mp4") << QStringLiteral("Take.mp4");
	// The folder is shown with the playlist because index.m3u8 alone would read the same for every
	// HLS recording.
	QTest::newRow("HLS playlist") << QStringLiteral("/rec/Take.hls/index.m3u8")
				      << QStringLiteral("Take.hls/index.m3u8");
	// Only a lower-case .m3u8 brings in the folder; this path would otherwise show as
	// "rec/Take.M3U8".
	QTest::newRow("suffix case matters") << QStringLiteral("/rec/Take.M3U8") << QStringLiteral("Take.M3U8");
	QTest::newRow("counter in the name")
		<< QStringLiteral("/rec/Cam (2).hls/index.m3u8") << QStringLiteral("Cam (2).hls/index.m3u8");
	// With no folder in the path there is nothing to put in front, and the name stands alone.
	QTest::newRow("playlist without folder") << QStringLiteral("index.m3u8") << QStringLiteral("index.m3u8");
}

void TestNamingPattern::showsSavedFileNames()
{
	QFETCH(QString, path);
	QFETCH(QString, shown);
	QCOMPARE(displayFileName(path), shown);
}

QTEST_GUILESS_MAIN(TestNamingPattern)
#include "test-naming-pattern.moc"
