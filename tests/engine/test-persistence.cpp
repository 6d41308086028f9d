// SPDX-License-Identifier: GPL-2.0-or-later
// The dock's settings, selection and naming overrides through the scene
// collection's save data, with the real libobs data objects and encoder
// registry.
#include "controller-test-access.hpp"
#include "headless-obs.hpp"
#include "control/recording-host.hpp"
#include "engine/encoder-settings.hpp"
#include "ui/dock.hpp"
#include "ui/settings-dialog.hpp"

#include <obs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

namespace {

// OBS as the headless libobs gives it, with the saves the controller asks for counted.
struct SaveCountingHost : ObsRecordingHost {
	// Counts requests without writing anything, so a test can prove that a load asked for no save
	// by finding 0 here.
	int saves = 0;
	void requestSave() override { saves++; }
};

// A dock on its controller, as the plug-in makes them.
struct DockRig {
	// Must stay declared before the dock: members are built in this order and destroyed in
	// reverse, and the dock is constructed on a reference to the controller.
	RecordingController controller;
	Dock dock{controller};
};

// The caller owns the returned object and has to release it. Text that does not parse as JSON
// gives null.
obs_data_t *saveDataFromJson(const char *json)
{
	return obs_data_create_from_json(json);
}

// Saves into a fresh object and returns just the text of its "tandrel_v1" part, so callers find
// the keys at the top level of the result.
QString savedJson(const RecordingController &controller)
{
	obs_data_t *saveData = obs_data_create();
	controller.saveTo(saveData);
	// Getting the nested object adds a reference, which is why it needs a release of its own
	// besides the one for saveData.
	obs_data_t *state = obs_data_get_obj(saveData, "tandrel_v1");
	// The text belongs to the data object, so it is copied into a QString before the object is
	// released.
	const QString json = QString::fromUtf8(obs_data_get_json(state));
	obs_data_release(state);
	obs_data_release(saveData);
	return json;
}

// The data is released as soon as loadFrom returns, so the controller cannot lean on it later
// without a reference of its own.
void load(RecordingController &controller, const char *json)
{
	obs_data_t *saveData = saveDataFromJson(json);
	controller.loadFrom(saveData);
	obs_data_release(saveData);
}

// The encoder appears twice because the two can differ: encoderChoice is what the controller
// holds, encoderShown what the list displays. With a stored "obs_qsv11_av1" on a machine without
// it, they are "obs_qsv11_av1" and "match_obs".
struct Loaded {
	QString folder;
	QString pattern;
	bool follow;
	bool previews;
	bool meters;
	int cardSize;
	int audio;
	QString encoderChoice;
	QString encoderShown;
	int fileType;
};

// The settings as the settings window shows them after a load.
Loaded readBack(const DockRig &rig)
{
	const SettingsControls &c = rig.dock.settingsControls();
	const RecordingController &controller = rig.controller;
	// The values are matched to the fields of Loaded by position. Swapping two neighbours of the
	// same type, such as previews and meters, would still compile, so change both places together.
	return {c.folder->text(),
		c.pattern->text(),
		c.follow->isChecked(),
		c.previews->isChecked(),
		c.meters->isChecked(),
		c.cardSize->currentIndex(),
		c.audio->currentIndex(),
		controller.settings().encoder.name(),
		c.encoder->currentData().toString(),
		c.fileType->currentIndex()};
}

} // namespace

// Each test builds its own controllers, so settings do not leak from one to the next; the headless
// libobs is what they share.
class TestPersistence : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void saveWritesEveryKeyInOrder();
	void saveAndLoadRoundTrip();
	void loadClampsMigratesAndDefaults_data();
	void loadClampsMigratesAndDefaults();
	void malformedDataLoadsWithoutHarm();
	void loadReplacesTheCollectionState();
	void runFoldersAreRememberedNewestFirst();

private:
	HeadlessObs obs;
};

void TestPersistence::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
}

void TestPersistence::cleanupTestCase()
{
	obs.stop();
}

void TestPersistence::saveWritesEveryKeyInOrder()
{
	// Neither a dock nor a load comes first: a controller still on its defaults must already write
	// the full set of keys.
	RecordingController controller;
	const QString json = savedJson(controller);
	// The quotes are part of each search text. Without them "audio" would already be found inside
	// "preview_audio", and "encoder" inside "video_encoder".
	const QStringList keys = {QStringLiteral("\"folder\""),
				  QStringLiteral("\"pattern\""),
				  QStringLiteral("\"follow\""),
				  QStringLiteral("\"preview_video\""),
				  QStringLiteral("\"preview_audio\""),
				  QStringLiteral("\"dashboard_size\""),
				  QStringLiteral("\"audio\""),
				  QStringLiteral("\"video_encoder\""),
				  QStringLiteral("\"encoder\""),
				  QStringLiteral("\"file_type\""),
				  QStringLiteral("\"recording_defaults_101\""),
				  QStringLiteral("\"selected\""),
				  QStringLiteral("\"names\""),
				  QStringLiteral("\"run_folders\"")};
	qsizetype previous = -1;
	for (const QString &key : keys) {
		// A missing key gives -1, which fails the check even for the first key, since previous
		// starts at -1 and the comparison is strict.
		const qsizetype at = json.indexOf(key);
		QVERIFY2(at > previous, qPrintable(key + QStringLiteral(" out of order in ") + json));
		previous = at;
	}
}

void TestPersistence::saveAndLoadRoundTrip()
{
	// The settings are entered through the dock's controls and read back from a second dock, so
	// the test covers the way from control to controller, into the data and out to the controls
	// again.
	DockRig source;
	const SettingsControls &c = source.dock.settingsControls();
	const QString folder = QDir::toNativeSeparators(QStringLiteral("/srv/takes/today"));
	c.folder->setText(QStringLiteral("  ") + folder + QStringLiteral(" "));
	c.pattern->setText(QStringLiteral(" {scene}_{clip} "));
	c.follow->setChecked(false);
	// The previews go off while the meters stay on, so a load that mixed up the two switches would
	// be noticed.
	c.previews->setChecked(false);
	c.cardSize->setCurrentIndex(2);
	c.audio->setCurrentIndex(2);
	c.encoder->setCurrentIndex(c.encoder->findData(QStringLiteral("obs_x264")));
	c.fileType->setCurrentIndex(8);
	// Selection and overrides are put straight into the controller, since no source with these
	// uuids exists here.
	ControllerTestAccess::selection(source.controller) = {QStringLiteral("scene-uuid"), QStringLiteral("cam-uuid")};
	ControllerTestAccess::overrides(source.controller) = {
		{QStringLiteral("cam-uuid"), QStringLiteral("{source}_{clip}")}};

	obs_data_t *saveData = obs_data_create();
	source.controller.saveTo(saveData);
	// A new rig starts from the defaults, so the values found in it can have come only from the
	// saved data.
	DockRig target;
	target.controller.loadFrom(saveData);
	obs_data_release(saveData);

	const Loaded loaded = readBack(target);
	QCOMPARE(loaded.folder, folder);                              // trimmed when saved
	QCOMPARE(loaded.pattern, QStringLiteral(" {scene}_{clip} ")); // as typed
	QVERIFY(!loaded.follow && !loaded.previews && loaded.meters);
	QCOMPARE(loaded.cardSize, 2);
	QCOMPARE(loaded.audio, 2);
	QCOMPARE(loaded.encoderChoice, QStringLiteral("obs_x264"));
	QCOMPARE(loaded.encoderShown, QStringLiteral("obs_x264"));
	QCOMPARE(loaded.fileType, 8);
	QCOMPARE(target.controller.selectedUuids(), source.controller.selectedUuids());
	QCOMPARE(target.controller.namingOverrides(), source.controller.namingOverrides());
}

void TestPersistence::loadClampsMigratesAndDefaults_data()
{
	// The columns are what a load must lead to. encoderNumber is the number written back under
	// "encoder" on the next save, not the one that was read: 1 for x264, 2 for nvenc and 3 for the
	// other choices in these rows.
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<int>("cardSize");
	QTest::addColumn<int>("audio");
	QTest::addColumn<QString>("encoderChoice");
	QTest::addColumn<int>("encoderNumber");
	QTest::addColumn<int>("fileType");

	const QString match = QStringLiteral("match_obs");
	const QString x264 = QStringLiteral("obs_x264");
	const QString nvenc = QStringLiteral("obs_nvenc_h264_tex");
	QTest::newRow("nothing saved") << QByteArray("{}") << 0 << 0 << match << 3 << 10;
	// This row and the next differ only in the marker. Without it a stored file type 0 loads as
	// the default 10; with it, 0 is kept as a real choice.
	QTest::newRow("before the marker, 0 means unset")
		<< QByteArray(R"({"tandrel_v1": {"encoder": 0, "file_type": 0}})") << 0 << 0 << match << 3 << 10;
	// An encoder 0 saved since 1.0.1 recorded with the list's first entry.
	QTest::newRow("after the marker, 0 stays")
		<< QByteArray(R"({"tandrel_v1": {"encoder": 0, "file_type": 0, "recording_defaults_101": true}})") << 0
		<< 0 << match << 3 << 0;
	QTest::newRow("older nvenc number")
		<< QByteArray(R"({"tandrel_v1": {"encoder": 2}})") << 0 << 0 << nvenc << 2 << 10;
	// Card size, audio and file type are raised to 0, while encoder -3 turns into "match_obs" and
	// is written back as 3.
	QTest::newRow("below range")
		<< QByteArray(R"({"tandrel_v1": {"dashboard_size": -5, "audio": -1, "encoder": -3, "file_type": -2,
			"recording_defaults_101": true}})")
		<< 0 << 0 << match << 3 << 0;
	// Card size 7 and audio 9 come down to 2, and file type 99 to 10. Encoder 40 is not pulled to
	// the nearest number but becomes "match_obs".
	QTest::newRow("above range")
		<< QByteArray(R"({"tandrel_v1": {"dashboard_size": 7, "audio": 9, "encoder": 40, "file_type": 99}})")
		<< 2 << 2 << match << 3 << 10;
	QTest::newRow("older x264 number and hls")
		<< QByteArray(R"({"tandrel_v1": {"encoder": 1, "file_type": 9}})") << 0 << 0 << x264 << 1 << 9;
	// The id decides, so the stored 1 does not bring back x264. This id has no older number of its
	// own, and 3 is saved beside it.
	QTest::newRow("encoder id wins over the number")
		<< QByteArray(R"({"tandrel_v1": {"video_encoder": "ffmpeg_svt_av1", "encoder": 1}})") << 0 << 0
		<< QStringLiteral("ffmpeg_svt_av1") << 3 << 10;
	QTest::newRow("encoder id this machine lacks")
		<< QByteArray(R"({"tandrel_v1": {"video_encoder": "obs_qsv11_av1", "encoder": 1}})") << 0 << 0
		<< QStringLiteral("obs_qsv11_av1") << 3 << 10;
	QTest::newRow("match by name") << QByteArray(R"({"tandrel_v1": {"video_encoder": "match_obs", "encoder": 1}})")
				       << 0 << 0 << match << 3 << 10;
	// The id here is a space: a blank id counts as empty, and the number 2 then selects nvenc.
	QTest::newRow("empty id falls back to the number")
		<< QByteArray(R"({"tandrel_v1": {"video_encoder": " ", "encoder": 2}})") << 0 << 0 << nvenc << 2 << 10;
}

void TestPersistence::loadClampsMigratesAndDefaults()
{
	QFETCH(QByteArray, json);
	QFETCH(int, cardSize);
	QFETCH(int, audio);
	QFETCH(QString, encoderChoice);
	QFETCH(int, encoderNumber);
	QFETCH(int, fileType);

	DockRig rig;
	load(rig.controller, json.constData());
	const Loaded loaded = readBack(rig);
	QCOMPARE(loaded.cardSize, cardSize);
	QCOMPARE(loaded.audio, audio);
	QCOMPARE(loaded.encoderChoice, encoderChoice);
	QCOMPARE(loaded.fileType, fileType);

	// The list: "Match OBS recording", then every encoder OBS offers for
	// recording here, under OBS's name; a stored encoder this machine lacks
	// shows (and records) as the first entry.
	const QComboBox *list = rig.dock.settingsControls().encoder;
	QStringList listed;
	// Starts at 1 because entry 0 is the match choice, whose data is not an OBS encoder id; it is
	// checked separately below.
	for (int i = 1; i < list->count(); i++) {
		listed.append(list->itemData(i).toString());
		QCOMPARE(list->itemText(i), QString::fromUtf8(obs_encoder_get_display_name(
						    list->itemData(i).toString().toUtf8().constData())));
	}
	QStringList offered;
	for (const VideoEncoderOffer &offer : offeredVideoEncoders())
		offered.append(QString::fromUtf8(offer.id));
	// Comparing the lists whole also fixes their order: the dock must list the encoders as
	// offeredVideoEncoders() returns them.
	QCOMPARE(listed, offered);
	// Two empty lists would pass the comparison above, so two encoders expected on the test
	// machine are asked for by name.
	QVERIFY(listed.contains(QStringLiteral("obs_x264")) && listed.contains(QStringLiteral("ffmpeg_svt_av1")));
	QCOMPARE(list->itemData(0).toString(), QStringLiteral("match_obs"));
	// Worked out from what this machine offers, so the "obs_qsv11_av1" row holds both with and
	// without that encoder.
	const bool here = encoderChoice == QStringLiteral("match_obs") || offered.contains(encoderChoice);
	QCOMPARE(loaded.encoderShown, here ? encoderChoice : QStringLiteral("match_obs"));

	// What was stored is written back, whatever the list shows, with the
	// older number beside it.
	const QJsonObject saved = QJsonDocument::fromJson(savedJson(rig.controller).toUtf8()).object();
	QCOMPARE(saved.value(QStringLiteral("video_encoder")).toString(), encoderChoice);
	// The fallback -99 is in no row, so a missing or non-numeric key cannot pass for an expected
	// value.
	QCOMPARE(saved.value(QStringLiteral("encoder")).toInt(-99), encoderNumber);
	// The marker is written even when the loaded data lacked it, so that a 0 saved from now on is
	// read as a choice and not as unset.
	QCOMPARE(saved.value(QStringLiteral("recording_defaults_101")).toBool(), true);
}

void TestPersistence::malformedDataLoadsWithoutHarm()
{
	DockRig rig;
	RecordingController &controller = rig.controller;
	const QString longPattern(300, QLatin1Char('p'));
	const QByteArray json = QStringLiteral(R"({"tandrel_v1": {
		"folder": "", "follow": false, "preview_video": false,
		"selected": [{"uuid": ""}, {"uuid": "keep"}, {"other": "x"}, {"uuid": "keep"}],
		"names": [{"uuid": "", "pattern": "x"}, {"uuid": "blank", "pattern": "   "},
			  {"uuid": "long", "pattern": "%1"}, {"uuid": "dup", "pattern": "first"},
			  {"uuid": "dup", "pattern": "  second  "}, {"pattern": "no uuid"}]}})")
					.arg(longPattern)
					.toUtf8();
	load(controller, json.constData());
	// One of four entries is left: the empty uuid and the entry without one are dropped, and the
	// repeated "keep" counts once.
	QCOMPARE(controller.selectedUuids(), (QSet<QString>{QStringLiteral("keep")}));
	// Six entries shrink to "long" and "dup": an empty uuid, a pattern of spaces and a missing
	// uuid are each left out, and the repeated uuid shares one place.
	QCOMPARE(controller.namingOverrides().size(), 2);
	// A pattern that is too long is cut, not dropped: 256 of its 300 characters remain.
	QCOMPARE(controller.namingOverrides().value(QStringLiteral("long")), longPattern.left(256));
	// The later entry for a uuid replaces the earlier one, and its pattern is trimmed.
	QCOMPARE(controller.namingOverrides().value(QStringLiteral("dup")), QStringLiteral("second"));
	const Loaded loaded = readBack(rig);
	QVERIFY(loaded.folder.isEmpty()); // a stored empty folder stays empty; the run's check reports it
	QVERIFY(!loaded.follow && !loaded.previews && loaded.meters);

	// Wrong types in every place: defaults and empty sets, no crash.
	DockRig other;
	load(other.controller, R"({"tandrel_v1": {"selected": "all", "names": 5, "dashboard_size": "big",
		"audio": [1], "encoder": {"x": 1}, "file_type": true, "folder": 3, "pattern": false}})");
	QVERIFY(other.controller.selectedUuids().isEmpty());
	QVERIFY(other.controller.namingOverrides().isEmpty());
	const Loaded defaults = readBack(other);
	QCOMPARE(defaults.cardSize, 0);
	QCOMPARE(defaults.audio, 0);
}

void TestPersistence::loadReplacesTheCollectionState()
{
	// Host, controller and dock are declared in order of dependence, so that each is destroyed
	// before the one it was given.
	SaveCountingHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	const int &saves = host.saves;
	controller.setLoaded(true); // a collection switch: notifications stay quiet while loading
	// Gives the old collection something in each place that the load has to clear or replace;
	// otherwise the empty checks below would hold without it.
	ControllerTestAccess::selection(controller) = {QStringLiteral("old")};
	ControllerTestAccess::overrides(controller) = {{QStringLiteral("old"), QStringLiteral("{clip}")}};
	ControllerTestAccess::offeredItems(controller) = {
		{QStringLiteral("old"), QStringLiteral("Old"), QStringLiteral("Image"), false}};
	ControllerTestAccess::target(controller, QStringLiteral("old")).detail = QStringLiteral("Saved");
	ControllerTestAccess::runNumber(controller) = 4;
	ControllerTestAccess::resultText(controller) = QStringLiteral("2 files saved.");
	dock.renderDashboard(controller.snapshot());
	// Makes sure a card is really shown, so that the later empty dashboard is the work of the
	// load.
	QCOMPARE(dock.shownItems().size(), 1);
	dock.openPage(QStringLiteral("tandrelPicker"));
	const uint32_t generation = controller.generation();

	// The data has no "names" key: what is absent must empty the old overrides, not leave them
	// standing.
	load(controller, R"({"tandrel_v1": {"selected": [{"uuid": "new"}], "audio": 1, "file_type": 3,
		"preview_audio": false, "dashboard_size": 1, "follow": false}})");
	// The count runs from the host's creation, so neither the setup nor the settings changed by
	// the load may have asked for a save.
	QCOMPARE(saves, 0);
	// A load moves the generation on by exactly one, however many parts of the state it replaces.
	QCOMPARE(controller.generation(), generation + 1);
	QVERIFY(!dock.currentPage());
	QVERIFY(controller.targets().empty());
	QVERIFY(controller.availableItems().isEmpty());
	QVERIFY(dock.shownItems().isEmpty());
	QVERIFY(controller.namingOverrides().isEmpty());
	QCOMPARE(controller.selectedUuids(), (QSet<QString>{QStringLiteral("new")}));
	QCOMPARE(controller.runNumber(), 0);
	QVERIFY(controller.resultText().isEmpty());
}

// The folders the next start looks in for takes an OBS left unfinished.
void TestPersistence::runFoldersAreRememberedNewestFirst()
{
	RecordingController controller;
	// After "/srv/i" the list is full at eight, from i back to b. "takes" is relative and "" is
	// empty, so neither enters. "/srv/j" then pushes out b, and the second "/srv/c" moves c from
	// the end to the front.
	for (const char *folder : {"/srv/a", "/srv/b", "/srv/c", "/srv/d", "/srv/e", "/srv/f", "/srv/g", "/srv/h",
				   "/srv/i", "takes", "", "/srv/j", "/srv/c"}) {
		// The folder has to be set first, because rememberRunFolder takes no argument and records
		// the controller's current output folder.
		ControllerTestAccess::setOutputFolder(controller, QString::fromUtf8(folder));
		ControllerTestAccess::rememberRunFolder(controller);
	}
	const QStringList newestFirst = {QStringLiteral("/srv/c"), QStringLiteral("/srv/j"), QStringLiteral("/srv/i"),
					 QStringLiteral("/srv/h"), QStringLiteral("/srv/g"), QStringLiteral("/srv/f"),
					 QStringLiteral("/srv/e"), QStringLiteral("/srv/d")};
	QCOMPARE(controller.runFolders(), newestFirst);

	obs_data_t *saveData = obs_data_create();
	controller.saveTo(saveData);
	RecordingController next;
	// Gives the second controller a folder of its own, which the load must replace and not merge
	// with the saved ones.
	ControllerTestAccess::setOutputFolder(next, QStringLiteral("/from/another/collection"));
	ControllerTestAccess::rememberRunFolder(next);
	next.loadFrom(saveData);
	obs_data_release(saveData);
	QCOMPARE(next.runFolders(), newestFirst);

	// Of seven entries "/a" and "/b" remain, in stored order: empty, relative, missing, repeated
	// and non-text folders are skipped.
	load(next, R"({"tandrel_v1": {"run_folders": [{"folder": ""}, {"folder": "relative"}, {"other": "/x"},
		{"folder": "/a"}, {"folder": "/a"}, {"folder": 5}, {"folder": "/b"}]}})");
	QCOMPARE(next.runFolders(), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
	// Text where the array belongs is read as no folders, and the two from the previous load are
	// gone as well.
	load(next, R"({"tandrel_v1": {"run_folders": "/a"}})");
	QVERIFY(next.runFolders().isEmpty());
	load(next, R"({"tandrel_v1": {"run_folders": [{"folder": "/1"}, {"folder": "/2"}, {"folder": "/3"},
		{"folder": "/4"}, {"folder": "/5"}, {"folder": "/6"}, {"folder": "/7"}, {"folder": "/8"},
		{"folder": "/9"}]}})");
	// Nine are stored and eight kept. As the newest comes first, the one cut from the end, "/9",
	// is the oldest.
	QCOMPARE(next.runFolders().size(), 8);
	QCOMPARE(next.runFolders().last(), QStringLiteral("/8"));
}

QTEST_MAIN(TestPersistence)
#include "test-persistence.moc"
