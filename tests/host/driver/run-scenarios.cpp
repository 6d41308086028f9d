// Runs worked through the dock as a user would: adding targets with the
// picker, starting and stopping, and what lands on disk.
#include "dock-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

QString takesFolder()
{
	return qEnvironmentVariable("TANDREL_OUT") + QStringLiteral("/takes");
}

QPushButton *startButton()
{
	return childWithAccessibleName<QPushButton>(dock(), QStringLiteral("Start or stop ISO recordings"));
}

QTreeWidget *pickerList()
{
	QWidget *page = dock()->findChild<QWidget *>(QStringLiteral("tandrelPicker"));
	return page ? childWithAccessibleName<QTreeWidget>(page, QStringLiteral("Available scenes and sources"))
		    : nullptr;
}

bool statusReads(const QString &text)
{
	QLabel *label = childWithText<QLabel>(dock(), text);
	return label && label->isVisible();
}

// Ticks a row with the keyboard: select it, press Space.
bool tickRow(QTreeWidget *list, const QString &name)
{
	for (int i = 0; i < list->topLevelItemCount(); i++) {
		QTreeWidgetItem *row = list->topLevelItem(i);
		if (row->text(0) != name)
			continue;
		list->setFocus();
		list->setCurrentItem(row);
		QTest::keyClick(list, Qt::Key_Space);
		return row->checkState(0) == Qt::Checked;
	}
	return false;
}

// ffprobe's view of a file: "h264 WxH, aac" or the error.
QString probe(const QString &path)
{
	QProcess ffprobe;
	ffprobe.start(QStringLiteral("ffprobe"),
		      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
		       QStringLiteral("json"), QStringLiteral("-show_streams"), path});
	if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
		return QString::fromUtf8(ffprobe.readAllStandardError());
	QStringList streams;
	const QJsonArray all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput())
				       .object()
				       .value(QStringLiteral("streams"))
				       .toArray();
	for (const QJsonValue &value : all) {
		const QJsonObject stream = value.toObject();
		const QString codec = stream.value(QStringLiteral("codec_name")).toString();
		if (stream.value(QStringLiteral("codec_type")).toString() == QStringLiteral("video"))
			streams.append(QStringLiteral("%1 %2x%3")
					       .arg(codec)
					       .arg(stream.value(QStringLiteral("width")).toInt())
					       .arg(stream.value(QStringLiteral("height")).toInt()));
		else
			streams.append(codec);
	}
	return streams.join(QStringLiteral(", "));
}

void setFolderAndPattern(Scenario &s)
{
	openSettings(s);
	s.act(QStringLiteral("choose the folder and the pattern"), [&s]() {
		s.check(QStringLiteral("open the Recording tab"),
			selectTab(settingsWindow(), QStringLiteral("Recording")));
		typeIntoField(childWithAccessibleName<QLineEdit>(settingsWindow(), QStringLiteral("Output folder")),
			      takesFolder());
		s.check(QStringLiteral("pick MKV"),
			chooseComboItem(childWithAccessibleName<QComboBox>(settingsWindow(),
									   QStringLiteral("Recording file type")),
					QStringLiteral("MKV")));
		s.check(QStringLiteral("open the Naming tab"), selectTab(settingsWindow(), QStringLiteral("Naming")));
		typeIntoField(childWithAccessibleName<QLineEdit>(settingsWindow(), QStringLiteral("Filename pattern")),
			      QStringLiteral("{source}_{session}_{clip}"));
		QTest::keyClick(settingsWindow(), Qt::Key_Escape);
	});
}

void addWithThePicker(Scenario &s, const QStringList &names)
{
	s.act(QStringLiteral("click + Add"), []() {
		clickButton(childWithAccessibleName<QPushButton>(dock(), QStringLiteral("Add scenes or sources")));
	});
	s.step(QStringLiteral("the picker lists the scenes and sources"), []() { return pickerList() != nullptr; });
	s.act(QStringLiteral("tick and add"), [&s, names]() {
		for (const QString &name : names)
			s.check(QStringLiteral("tick %1").arg(name), tickRow(pickerList(), name));
		QPushButton *add = childWithText<QPushButton>(
			dock()->findChild<QWidget *>(QStringLiteral("tandrelPicker")), QStringLiteral("Add selected"));
		s.check(QStringLiteral("\"Add selected\" is enabled"), add && add->isEnabled());
		if (add)
			clickButton(add);
	});
	const QString selected = QStringLiteral("%1 Selected").arg(names.size());
	s.step(QStringLiteral("the dashboard counts %1").arg(selected),
	       [selected]() { return counterText(QStringLiteral("Selected")) == selected; });
}

} // namespace

void isoRun(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s);
	addWithThePicker(s, {QStringLiteral("Stage"), QStringLiteral("Backdrop")});
	s.act(QStringLiteral("click Start"), []() { clickButton(startButton()); });
	s.step(QStringLiteral("the confirmation opens"), []() {
		auto *dialog = dock()->findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
		return dialog && dialog->isVisible();
	});
	s.act(QStringLiteral("click \"Start ISO only\""), []() {
		auto *dialog = dock()->findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
		clickButton(childWithText<QPushButton>(dialog, QStringLiteral("Start ISO only")));
	});
	s.step(
		QStringLiteral("both targets record"),
		[]() { return counterText(QStringLiteral("Recording")) == QStringLiteral("2 Recording"); }, 15000);
	s.act(QStringLiteral("read the running dock"), [&s]() {
		s.saw(QStringLiteral("start button"), startButton()->text());
		s.checkEqual(QStringLiteral("the button stops"), startButton()->text(),
			     QStringLiteral("Stop ISO recordings"));
	});
	s.step(QStringLiteral("record a while"), []() {
		static QElapsedTimer clock;
		if (!clock.isValid())
			clock.start();
		return clock.elapsed() > 3000;
	});
	s.act(QStringLiteral("click Stop"), []() { clickButton(startButton()); });
	s.step(
		QStringLiteral("the status line reads \"2 files saved.\""),
		[]() { return statusReads(QStringLiteral("2 files saved.")); }, 15000);
	s.act(QStringLiteral("look in the output folder"), [&s]() {
		const QStringList files =
			QDir(takesFolder()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
		s.saw(QStringLiteral("output folder"), files.join(QStringLiteral(", ")));
		s.checkEqual(QStringLiteral("two files, named by the pattern, nothing else"),
			     files.join(QStringLiteral(", ")), QStringLiteral("Backdrop_001_01.mkv, Stage_001_01.mkv"));
		for (const QString &file : files) {
			const QString streams = probe(QDir(takesFolder()).filePath(file));
			s.saw(file, streams);
			s.check(QStringLiteral("%1 is playable H.264 with AAC").arg(file),
				streams.startsWith(QStringLiteral("h264 ")) && streams.endsWith(QStringLiteral("aac")),
				streams);
		}
		s.checkEqual(QStringLiteral("the button starts again"), startButton()->text(),
			     QStringLiteral("Start ISO recordings"));
	});
}
