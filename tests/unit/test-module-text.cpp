// SPDX-License-Identifier: GPL-2.0-or-later
// The text lookup with libobs's own locale reader in the host's place, as the
// module hands in obs_module_get_string: English wherever the locale has no
// text, the locale's text where it has one, never a key, never an empty label.
#include "text/module-text.hpp"

#include <util/text-lookup.h>

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// The locale libobs read, as the module's own lookup holds it.
lookup_t *hostLocale = nullptr;

bool hostLookup(const char *key, const char **out)
{
	return text_lookup_getstr(hostLocale, key, out);
}

// A locale file read by libobs and handed in for the test's lifetime. As in
// OBS, a file libobs cannot read (an empty one) leaves no lookup at all.
class LoadedLocale {
public:
	explicit LoadedLocale(const QString &path)
	{
		hostLocale = text_lookup_create(QFile::encodeName(path).constData());
		setModuleTextLookup(hostLookup);
	}
	~LoadedLocale()
	{
		setModuleTextLookup(nullptr);
		text_lookup_destroy(hostLocale);
		hostLocale = nullptr;
	}
	LoadedLocale(const LoadedLocale &) = delete;
	LoadedLocale &operator=(const LoadedLocale &) = delete;
};

QString writeLocale(const QTemporaryDir &folder, const QByteArray &content)
{
	const QString path = folder.filePath(QStringLiteral("locale.ini"));
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
		return QString();
	return path;
}

// What every key shows now, against the English table and the translations
// expected; a key shown as itself or as nothing is named in the failure.
void checkEveryKey(const QHash<QString, QString> &translated)
{
	QVERIFY(builtinTextCount > 0);
	for (std::size_t i = 0; i < builtinTextCount; i++) {
		const BuiltinText &entry = builtinTexts[i];
		const QString key = QString::fromUtf8(entry.key);
		const QString shown = moduleText(entry.key);
		const QString expected = translated.value(key, QString::fromUtf8(entry.english));
		QVERIFY2(shown == expected,
			 qPrintable(QStringLiteral("%1 shows \"%2\", not \"%3\"").arg(key, shown, expected)));
		QVERIFY2(!shown.isEmpty() && shown != key, qPrintable(key));
	}
}

} // namespace

class TestModuleText : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void englishWithoutUsableLocale_data();
	void englishWithoutUsableLocale();
	void translatedKeysAndEnglishForTheRest();
	void englishFileReadsAsTheBuiltinTable();
};

void TestModuleText::englishWithoutUsableLocale_data()
{
	QTest::addColumn<bool>("withFile");
	QTest::addColumn<QByteArray>("content");
	QTest::newRow("no lookup handed in") << false << QByteArray();
	QTest::newRow("empty file") << true << QByteArray();
	QTest::newRow("comments only") << true << QByteArray("# Nothing translated yet\n\n");
	QTest::newRow("other keys only") << true << QByteArray("Dock.Unknown=\"Inconnu\"\nOther=\"Autre\"\n");
	QTest::newRow("empty texts") << true << QByteArray("Dock.Start=\"\"\nState.Saved=\"\"\n");
}

void TestModuleText::englishWithoutUsableLocale()
{
	QFETCH(bool, withFile);
	QFETCH(QByteArray, content);
	if (!withFile) {
		checkEveryKey({});
		return;
	}
	QTemporaryDir folder;
	const QString path = writeLocale(folder, content);
	QVERIFY(!path.isEmpty());
	LoadedLocale locale(path);
	checkEveryKey({});
}

void TestModuleText::translatedKeysAndEnglishForTheRest()
{
	QTemporaryDir folder;
	const QString path = writeLocale(folder, "# A partial translation\n"
						 "Dock.Start=\"Démarrer les enregistrements ISO\"\n"
						 "Card.Accessible=\"Carte d'enregistrement : %1\"\n"
						 "State.Saved=\"Enregistré\"\n"
						 "Dock.Stop=\"\"\n");
	QVERIFY(!path.isEmpty());
	{
		LoadedLocale locale(path);
		checkEveryKey({{QStringLiteral("Dock.Start"), QStringLiteral("Démarrer les enregistrements ISO")},
			       {QStringLiteral("Card.Accessible"), QStringLiteral("Carte d'enregistrement : %1")},
			       {QStringLiteral("State.Saved"), QStringLiteral("Enregistré")}});
		QCOMPARE(moduleText("Card.Accessible").arg(QStringLiteral("Cam")),
			 QStringLiteral("Carte d'enregistrement : Cam"));
	}
	// Taken away again, English is back.
	QCOMPARE(moduleText("Dock.Start"), QStringLiteral("Start ISO recordings"));
}

// The table is made at build time by a reader of its own; libobs must read
// the same English out of the same file.
void TestModuleText::englishFileReadsAsTheBuiltinTable()
{
	lookup_t *english = text_lookup_create(TANDREL_ENGLISH_INI);
	QVERIFY(english);
	for (std::size_t i = 0; i < builtinTextCount; i++) {
		const BuiltinText &entry = builtinTexts[i];
		const char *read = nullptr;
		QVERIFY2(text_lookup_getstr(english, entry.key, &read), entry.key);
		QCOMPARE(QString::fromUtf8(read), QString::fromUtf8(entry.english));
		if (i > 0)
			QVERIFY2(std::strcmp(builtinTexts[i - 1].key, entry.key) < 0, entry.key);
	}
	text_lookup_destroy(english);
}

QTEST_GUILESS_MAIN(TestModuleText)
#include "test-module-text.moc"
