// SPDX-License-Identifier: GPL-2.0-or-later
#include "naming-pattern.hpp"

#include <QFileInfo>
#include <QLatin1StringView>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace {

// Longest base name in UTF-8 bytes; leaves room for a " (n)" counter, the
// extension and the lock marker's suffix within common 255-byte name limits.
constexpr qsizetype maxBaseNameBytes = 150;

// The expressions are compiled once per process (thread-safe local statics)
// because the dashboard expands a preview name for every card on every refresh.
const QRegularExpression &tokenExpression()
{
	static const QRegularExpression expression(QStringLiteral(R"(\{([a-z]+)\})"));
	return expression;
}

const QRegularExpression &unsafeCharacterExpression()
{
	static const QRegularExpression expression(QStringLiteral(R"([\x00-\x1f\x7f<>:"/\\|?*])"));
	return expression;
}

const QRegularExpression &outerDotsAndSpacesExpression()
{
	static const QRegularExpression expression(QStringLiteral(R"(^[. ]+|[. ]+$)"));
	return expression;
}

// Windows opens a device instead of a file for these names, also when an
// extension follows, and when spaces stand before that extension (Windows
// drops them); ¹ ² ³ count as digits there.
const QRegularExpression &deviceNameExpression()
{
	static const QRegularExpression expression(
		QStringLiteral(
			R"(^(CON|PRN|AUX|NUL|CONIN\$|CONOUT\$|(?:COM|LPT)[0-9\x{00B9}\x{00B2}\x{00B3}]) *(?:\.|$))"),
		QRegularExpression::CaseInsensitiveOption);
	return expression;
}

QString paddedNumber(uint32_t number, int minimumDigits)
{
	return QStringLiteral("%1").arg(number, minimumDigits, 10, QLatin1Char('0'));
}

std::optional<QString> tokenValue(QStringView token, const NamingContext &context)
{
	if (token == u"date")
		return QLocale::c().toString(context.startedAt, QStringLiteral("yyyy-MM-dd"));
	if (token == u"time")
		return QLocale::c().toString(context.startedAt, QStringLiteral("HH-mm-ss"));
	if (token == u"source")
		return context.sourceName;
	if (token == u"scene")
		return context.sceneName;
	if (token == u"collection")
		return context.collectionName;
	if (token == u"session")
		return paddedNumber(context.sessionNumber, 3);
	if (token == u"clip")
		return paddedNumber(context.clipNumber, 2);
	if (token == u"type")
		return context.isScene ? QStringLiteral("scene") : QStringLiteral("source");
	return std::nullopt;
}

// Values are appended as they are and never scanned again, so a source
// named "{clip}" keeps its name.
QString substituteTokens(const QString &pattern, const NamingContext &context)
{
	QString result;
	qsizetype copiedUpTo = 0;
	QRegularExpressionMatchIterator matches = tokenExpression().globalMatch(pattern);
	while (matches.hasNext()) {
		const QRegularExpressionMatch match = matches.next();
		result += QStringView(pattern).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
		const std::optional<QString> value = tokenValue(match.capturedView(1), context);
		if (value)
			result += *value;
		else
			result += match.capturedView();
		copiedUpTo = match.capturedEnd();
	}
	result += QStringView(pattern).mid(copiedUpTo);
	return result;
}

QString withoutOuterDotsAndSpaces(QString name)
{
	return name.remove(outerDotsAndSpacesExpression());
}

// Every file type's extension and the HLS playlist's, built once.
const QStringList &mediaEndings()
{
	static const QStringList endings = [] {
		QStringList all;
		for (const FileTypeInfo &row : fileTypes()) {
			for (const char *ending : {row.extension, row.folderPlaylist}) {
				if (!ending)
					continue;
				const QString text =
					QStringLiteral(".") + QFileInfo(QString::fromUtf8(ending)).suffix();
				if (!all.contains(text))
					all.append(text);
			}
		}
		return all;
	}();
	return endings;
}

// At most one media ending goes, so "Cam.mp4.mov" keeps "Cam.mp4".
QString withoutMediaEnding(QString name)
{
	for (const QString &ending : mediaEndings()) {
		if (name.endsWith(ending, Qt::CaseInsensitive)) {
			name.chop(ending.size());
			break;
		}
	}
	return name;
}

QString withDeviceNameGuard(const QString &name)
{
	if (deviceNameExpression().match(name).hasMatch())
		return QLatin1Char('_') + name;
	return name;
}

qsizetype utf8Bytes(char16_t unit, bool startsSurrogatePair)
{
	if (startsSurrogatePair)
		return 4;
	if (unit < 0x80)
		return 1;
	return unit < 0x800 ? 2 : 3;
}

// Cuts whole characters from the end, never half of a surrogate pair.
QString cutToUtf8Bytes(const QString &name, qsizetype maxBytes)
{
	qsizetype bytes = 0;
	qsizetype kept = 0;
	while (kept < name.size()) {
		const char16_t unit = name.at(kept).unicode();
		const bool pair = QChar::isHighSurrogate(unit) && kept + 1 < name.size() &&
				  QChar::isLowSurrogate(name.at(kept + 1).unicode());
		const qsizetype characterBytes = utf8Bytes(unit, pair);
		if (bytes + characterBytes > maxBytes)
			break;
		bytes += characterBytes;
		kept += pair ? 2 : 1;
	}
	return name.left(kept);
}

// A lone half of a surrogate pair makes the string invalid UTF-16, and
// regular expressions then match nothing at all: no token would be expanded
// and no separator replaced. Such halves become U+FFFD first.
QString withValidUtf16(const QString &text)
{
	QString valid = text;
	for (qsizetype i = 0; i < valid.size(); i++) {
		const QChar unit = valid.at(i);
		if (unit.isHighSurrogate() && i + 1 < valid.size() && valid.at(i + 1).isLowSurrogate())
			i++;
		else if (unit.isSurrogate())
			valid[i] = QChar::ReplacementCharacter;
	}
	return valid;
}

QString sanitizeBaseName(const QString &expanded)
{
	QString name = withValidUtf16(expanded).normalized(QString::NormalizationForm_C).trimmed();
	name.replace(unsafeCharacterExpression(), QStringLiteral("_"));
	name = withoutOuterDotsAndSpaces(withoutMediaEnding(withoutOuterDotsAndSpaces(name)));
	if (name.isEmpty())
		name = QStringLiteral("Source");
	name = withDeviceNameGuard(name);
	name = withoutOuterDotsAndSpaces(cutToUtf8Bytes(name, maxBaseNameBytes));
	// The cut can leave a bare device name ("CON" followed by spaces and
	// more text); guard again, which only happens to short names.
	return withDeviceNameGuard(name);
}

} // namespace

QString defaultNamingPattern()
{
	return QStringLiteral("{date}_{time}_{source}");
}

QString fileExtension(FileType type)
{
	return QString::fromUtf8(writtenFileType(type).extension);
}

QString fileExtension(int fileTypeIndex)
{
	return fileExtension(fileTypeFromStoredNumber(fileTypeIndex).value_or(FileType::MatchObs));
}

QString expandNamingPattern(const QString &pattern, const NamingContext &context)
{
	QString trimmed = pattern.trimmed();
	if (trimmed.isEmpty())
		trimmed = defaultNamingPattern();
	return sanitizeBaseName(substituteTokens(withValidUtf16(trimmed), context));
}

// What sanitizeBaseName() makes sure of; its own output may still end in a
// media ending ("Cam.mp4.mov" keeps "Cam.mp4"), so this is no second pass.
bool isSafeBaseName(const QString &name)
{
	return !name.isEmpty() && name.toUtf8().size() <= maxBaseNameBytes &&
	       !name.contains(unsafeCharacterExpression()) && !outerDotsAndSpacesExpression().match(name).hasMatch() &&
	       withDeviceNameGuard(name) == name && withValidUtf16(name) == name;
}

QString composeFileName(const QString &baseName, FileType type)
{
	const FileTypeInfo &written = writtenFileType(type);
	QString name = baseName + QString::fromUtf8(written.extension);
	if (written.isFolder())
		name += QLatin1Char('/') + QString::fromUtf8(written.folderPlaylist);
	return name;
}

QString displayFileName(const QString &path)
{
	const QFileInfo file(path);
	if (file.suffix() != QLatin1StringView("m3u8"))
		return file.fileName();
	const QString folderName = QFileInfo(file.path()).fileName();
	if (folderName.isEmpty() || folderName == QLatin1StringView("."))
		return file.fileName();
	return folderName + QLatin1Char('/') + file.fileName();
}
