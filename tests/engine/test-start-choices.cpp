// SPDX-License-Identifier: GPL-2.0-or-later
// The two starting choices of the start confirmation, against a real libobs:
// each begins a run whose clips start at once; only "Start both" ties the run
// to OBS's recording and asks OBS to start it.
#include "headless-obs.hpp"
#include "test-sources.hpp"
#include "ui/dock.hpp"

#include "engine/clip-recording.hpp"

#include <obs.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

QPushButton *buttonWithText(QWidget *root, const QString &text)
{
	const QList<QPushButton *> buttons = root->findChildren<QPushButton *>();
	for (QPushButton *button : buttons) {
		if (button->text() == text)
			return button;
	}
	return nullptr;
}

// The dock sets its settings through its controls, as a user does.
void chooseQuickSettings(Dock &dock, const QString &folder)
{
	const SettingsControls &settings = dock.settingsControls();
	settings.folder->setText(folder);
	settings.audio->setCurrentIndex(int(AudioMode::Silent));
	settings.encoder->setCurrentIndex(settings.encoder->findData(EncoderChoice::SoftwareX264.name()));
	settings.fileType->setCurrentIndex(int(FileType::Mkv));
}

} // namespace

class TestStartChoices : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void eachChoiceBeginsItsRun_data();
	void eachChoiceBeginsItsRun();

private:
	// With no OBS front end attached, the front-end library logs every call
	// it cannot pass on; that is how a request to start OBS's recording shows.
	int obsStartRequests() const;

	HeadlessObs obs;
	obs_source_t *camera = nullptr;
};

void TestStartChoices::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	camera = createColorSource("Camera", 320, 180);
	QVERIFY(camera);
}

void TestStartChoices::cleanupTestCase()
{
	obs_source_release(camera);
	obs.stop();
}

int TestStartChoices::obsStartRequests() const
{
	const QStringList lines = obs.logLines();
	return int(std::count_if(lines.cbegin(), lines.cend(), [](const QString &line) {
		return line.contains(QStringLiteral("obs_frontend_recording_start"));
	}));
}

void TestStartChoices::eachChoiceBeginsItsRun_data()
{
	QTest::addColumn<QString>("choice");
	QTest::addColumn<bool>("tiedToObs");
	QTest::newRow("Start ISO only") << QStringLiteral("Start ISO only") << false;
	QTest::newRow("Start both") << QStringLiteral("Start both") << true;
}

void TestStartChoices::eachChoiceBeginsItsRun()
{
	QFETCH(QString, choice);
	QFETCH(bool, tiedToObs);
	QTemporaryDir folder;
	RecordingController controller;
	Dock dock(controller);
	const QString uuid = QString::fromUtf8(obs_source_get_uuid(camera));
	controller.setLoaded(true);
	dock.setEnabled(true);
	chooseQuickSettings(dock, folder.path());
	QVERIFY(controller.addTargets({uuid}));
	const int startRequestsBefore = obsStartRequests();

	buttonWithText(&dock, QStringLiteral("Start ISO recordings"))->click();
	auto *dialog = dock.findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
	QVERIFY(dialog);
	buttonWithText(dialog, choice)->click();

	QVERIFY(controller.run().isRecording());
	QCOMPARE(controller.run().isTiedToObs(), tiedToObs);
	QVERIFY(!controller.run().isPaused());
	QCOMPARE(controller.runNumber(), 1);
	QVERIFY(!dock.startConfirmation);
	// The clip starts within the choice's handler, not at a later pass.
	const RecordingTarget &target = controller.targets().at(uuid);
	QVERIFY2(target.life.clip(), qPrintable(target.detail));
	QCOMPARE(target.clipCount, 1);
	QCOMPARE(obsStartRequests() - startRequestsBefore, tiedToObs ? 1 : 0);

	controller.stop();
	QVERIFY(QTest::qWaitFor([&controller]() { return !controller.finishStoppedRecordings(false); }, 120000));
}

QTEST_MAIN(TestStartChoices)
#include "test-start-choices.moc"
