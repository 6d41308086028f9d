// SPDX-License-Identifier: GPL-2.0-or-later
// A long randomised run over naming patterns and the names they are
// expanded with: whatever a user types or a source is called, the file name
// stays inside the output folder, is never empty or a device name, fits the
// length limit, and the expansion does not crash (the sanitizer tree runs
// this too). The seed is fixed, so a failure repeats; TANDREL_FUZZ_SEED and
// TANDREL_FUZZ_ROUNDS choose others.
#include "files/naming-pattern.hpp"
#include "fuzz-run.hpp"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <random>

namespace {

constexpr qsizetype maxBaseNameBytes = 150;

// Pieces that exercise every rule of the expansion and the clean-up.
const QStringList &pieces()
{
	static const QStringList list = {
		QStringLiteral("{date}"),
		QStringLiteral("{time}"),
		QStringLiteral("{source}"),
		QStringLiteral("{scene}"),
		QStringLiteral("{collection}"),
		QStringLiteral("{session}"),
		QStringLiteral("{clip}"),
		QStringLiteral("{type}"),
		QStringLiteral("{"),
		QStringLiteral("}"),
		QStringLiteral("{{"),
		QStringLiteral("{DATE}"),
		QStringLiteral("/"),
		QStringLiteral("\\"),
		QStringLiteral(".."),
		QStringLiteral("."),
		QStringLiteral(" "),
		QStringLiteral("\t"),
		QStringLiteral(":"),
		QStringLiteral("*?\"<>|"),
		QStringLiteral("%1"),
		QStringLiteral("%2"),
		QStringLiteral("CON"),
		QStringLiteral("lpt1"),
		QStringLiteral("CONIN$"),
		QStringLiteral("nul"),
		QStringLiteral(".mp4"),
		QStringLiteral(".MKV"),
		QStringLiteral(".m3u8"),
		QStringLiteral(".hls"),
		QStringLiteral("Cam"),
		QStringLiteral("e\u0301"),
		QStringLiteral("\u00e9"),
		QStringLiteral("\u00b9"),
		QStringLiteral("\U0001F600"),
		QString(QChar(0xD83D)),
		QString(QChar(0xDE00)),
		QString(QChar(0)),
		QStringLiteral("\x01\x1f\x7f"),
		QStringLiteral("\u202e"),
		QStringLiteral("\uFFFF"),
		QString(60, QLatin1Char('x')),
		QString(40, QChar(0x4E2D)),
	};
	return list;
}

class Generator {
public:
	explicit Generator(uint64_t seed) : engine(seed) {}

	QString text(int maxPieces)
	{
		QString result;
		const int count = uniform(0, maxPieces);
		for (int i = 0; i < count; i++)
			result += pieces().at(uniform(0, int(pieces().size()) - 1));
		return result;
	}

	NamingContext context()
	{
		NamingContext context;
		context.sourceName = text(6);
		context.sceneName = text(6);
		context.collectionName = text(6);
		context.startedAt = QDateTime(QDate(uniform(1, 9999), uniform(1, 12), uniform(1, 28)),
					      QTime(uniform(0, 23), uniform(0, 59), uniform(0, 59)));
		context.sessionNumber = uint32_t(engine());
		context.clipNumber = uint32_t(engine());
		context.isScene = uniform(0, 1) == 1;
		return context;
	}

	int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine); }

private:
	std::mt19937_64 engine;
};

const QRegularExpression &deviceName()
{
	static const QRegularExpression expression(
		QStringLiteral(R"(^(CON|PRN|AUX|NUL|CONIN\$|CONOUT\$|(COM|LPT)[0-9\x{00B9}\x{00B2}\x{00B3}]) *(\.|$))"),
		QRegularExpression::CaseInsensitiveOption);
	return expression;
}

// Empty when the name is sound; otherwise what is wrong with it.
QString problemWith(const QString &name)
{
	if (name.isEmpty())
		return QStringLiteral("empty");
	if (name == QStringLiteral(".") || name == QStringLiteral(".."))
		return QStringLiteral("a folder reference");
	if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
		return QStringLiteral("a path separator");
	for (const QChar c : name) {
		if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("<>:\"|?*").contains(c))
			return QStringLiteral("a character file systems refuse");
	}
	if (name.startsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')))
		return QStringLiteral("outer spaces or a final dot");
	if (name.toUtf8().size() > maxBaseNameBytes)
		return QStringLiteral("longer than %1 bytes").arg(maxBaseNameBytes);
	if (deviceName().match(name).hasMatch())
		return QStringLiteral("a device name");
	return QString();
}

QString escaped(const QString &text)
{
	QString out;
	for (const QChar c : text)
		out += c.unicode() >= 0x20 && c.unicode() < 0x7f
			       ? QString(c)
			       : QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
	return out;
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	const uint64_t seed = environmentNumber("TANDREL_FUZZ_SEED", 20261216);
	const uint64_t rounds = environmentNumber("TANDREL_FUZZ_ROUNDS", 200000);
	Generator generate(seed);
	for (uint64_t round = 0; round < rounds; round++) {
		const QString pattern = generate.text(10);
		const NamingContext context = generate.context();
		const QString base = expandNamingPattern(pattern, context);
		QString problem = problemWith(base);
		// The recovery trusts a manifest's base name only when it has
		// what the naming makes sure of.
		if (problem.isEmpty() && !isSafeBaseName(base))
			problem = QStringLiteral("not taken back as a name the naming gives");
		if (problem.isEmpty()) {
			const auto type = FileType(generate.uniform(0, 10));
			const QString fileName = composeFileName(base, type);
			// One name in the output folder; an HLS recording is a folder
			// of that name with its playlist inside.
			const QStringList parts = fileName.split(QLatin1Char('/'));
			const bool oneName = parts.size() == 1 || (parts.size() == 2 && parts[1] == u"index.m3u8");
			if (!oneName || parts[0] != base + fileExtension(type))
				problem = QStringLiteral("the composed file name \"%1\" is not sound")
						  .arg(escaped(fileName));
		}
		if (!problem.isEmpty()) {
			std::fprintf(stderr,
				     "FAIL round %llu (seed %llu): pattern \"%s\", source \"%s\" gave \"%s\": %s\n",
				     static_cast<unsigned long long>(round), static_cast<unsigned long long>(seed),
				     qPrintable(escaped(pattern)), qPrintable(escaped(context.sourceName)),
				     qPrintable(escaped(base)), qPrintable(problem));
			return 1;
		}
	}
	std::printf("fuzz-naming: %llu patterns with seed %llu, every name sound\n",
		    static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(seed));
	return 0;
}
