// SPDX-License-Identifier: GPL-2.0-or-later
// A card's recording options page as a user meets it from its "Recording
// options…" button: what it shows, what Save stores and the card's tooltip
// then says, what the file type in Settings warns of, and the cases where
// Save stores nothing.
#include "controller-test-access.hpp"
#include "fake-host.hpp"
#include "ui/dock.hpp"
#include "ui/recording-card.hpp"
#include "widget-lookup.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>

#include <functional>

namespace {

// The fixture's one card is looked up by this key in the dock's cards, the controller's options
// and the selection, so it has to match the uuid of the first offered item.
const QString camUuid = QStringLiteral("u-cam");

// Dereferences the factory's result unchecked, so the number must be one the factory accepts; the
// tests pass 1 to 3.
AudioTrackChoice obsTrack(int number)
{
	return *AudioTrackChoice::obsTrack(number);
}

// Options as their saved names, so that a failed comparison says what differs.
QString described(const TargetOptions &options)
{
	QStringList tracks;
	for (const AudioTrackChoice &track : options.audioTracks)
		tracks.append(track.name());
	// Reads as encoder, rate and tracks: a ProRes card with no rate and no tracks gives
	// "fake_prores | 0 | ", and a card with just a rate of 3000 gives "settings | 3000 | ".
	return QStringLiteral("%1 | %2 | %3")
		.arg(options.encoder ? options.encoder->name() : QStringLiteral("settings"))
		.arg(options.videoBitrate)
		.arg(tracks.join(QLatin1Char(',')));
}

// A loaded collection offering Cam (on the dashboard) and Stage, and three
// encoders: x264, an HEVC one and a ProRes one whose properties list no
// bitrate. The saves counted are those after the setup.
struct Fixture {
	// Declaration order matters: the controller is built on the host and the dock on the
	// controller, and they are destroyed in reverse, so neither outlives what it refers to.
	FakeHost host;
	RecordingController controller{&host};
	Dock dock{controller};
	// A reference, so it follows the host's counter as Save runs and also when a test sets
	// host.saves back to 0.
	const int &saves = host.saves;

	Fixture()
	{
		host.offered = {{camUuid, QStringLiteral("Cam"), QStringLiteral("Video Capture"), false},
				{QStringLiteral("u-stage"), QStringLiteral("Stage"), QStringLiteral("Scene"), true}};
		// The page lists the encoders in this order, and the refusal test erases the second entry
		// by position, so HEVC has to stay at index 1.
		host.encoders = {{"obs_x264", QStringLiteral("x264"), "h264"},
				 {"fake_hevc", QStringLiteral("HEVC Encoder"), "hevc"},
				 {"fake_prores", QStringLiteral("ProRes Encoder"), "prores"}};
		host.withoutBitrate = {"fake_prores"};
		controller.setLoaded(true);
		controller.refreshAvailableItems();
		// MKV gives no warning even with ProRes and six tracks, so a page opens without one unless
		// a test changes the file type.
		setFileType(FileType::Mkv);
		// The selection is written directly through the test access, so the dashboard is published
		// by hand afterwards for the card to appear.
		ControllerTestAccess::selection(controller) = {camUuid};
		controller.publishDashboard();
		dock.resize(360, 700);
		// The window has to be on screen, as open() waits for its exposure and then for keyboard
		// focus.
		dock.show();
		dock.setEnabled(true);
		// Tests that store options before opening the page reset this again, so that they count
		// just what the page saves.
		host.saves = 0;
	}

	void setFileType(FileType type)
	{
		// Goes through the Settings combo box, as a user would. The items carry the enum as an
		// int, so the lookup has to cast to the same type to find a match.
		QComboBox *types = dock.settingsControls().fileType;
		types->setCurrentIndex(types->findData(int(type)));
	}
	// Null while no page is open; the tests read that as the sign that Save or Cancel closed it.
	QScrollArea *page() const { return dock.currentPage(); }
	template <typename T> T *named(const char *name) const
	{
		return page() ? findByAccessibleName<T>(page(), QString::fromUtf8(name)) : nullptr;
	}
	// These helpers look the widget up anew on each call, so they still hold after a page was
	// closed and another one opened, when a kept pointer would refer to the old page.
	QComboBox *encoder() const { return named<QComboBox>("Video encoder"); }
	QSpinBox *bitrate() const { return named<QSpinBox>("Video bitrate"); }
	QListWidget *tracks() const { return named<QListWidget>("Audio tracks"); }
	// The two message labels are found by object name and, unlike named(), need an open page,
	// since page() is dereferenced directly.
	QLabel *warning() const { return page()->findChild<QLabel *>(QStringLiteral("tandrelOptionsWarning")); }
	QLabel *refusal() const { return page()->findChild<QLabel *>(QStringLiteral("tandrelOptionsRefusal")); }
	QPushButton *button(QDialogButtonBox::StandardButton which) const
	{
		return page()->findChild<QDialogButtonBox *>()->button(which);
	}
	QString tooltip() const
	{
		return dock.cards.value(camUuid)->findChild<QLabel *>(QStringLiteral("tandrelFilename"))->toolTip();
	}

	// From the card's own button, as the user opens it.
	void open()
	{
		// QVERIFY and QCOMPARE return from the function they stand in, so a failure in this helper
		// marks the test as failed but does not stop the caller.
		QVERIFY(QTest::qWaitForWindowExposed(&dock));
		// A widget has keyboard focus only while its window is the active one, and the wait at the
		// end depends on that.
		dock.activateWindow();
		RecordingCard *card = dock.cards.value(camUuid);
		QVERIFY(card);
		findByAccessibleName<QPushButton>(card, QStringLiteral("Recording options for Cam"))->click();
		QVERIFY(page());
		QCOMPARE(page()->objectName(), QStringLiteral("tandrelRecordingOptions"));
		// The page hands the keyboard to its first choice.
		QVERIFY(QTest::qWaitFor([this] { return encoder()->hasFocus(); }));
	}
	void pickEncoder(const QString &id)
	{
		// An empty id stands for the first entry, "As in Settings"; the others are found by the id
		// in their item data. An unknown id gives -1, which the check below catches.
		encoder()->setCurrentIndex(id.isEmpty() ? 0 : encoder()->findData(id));
		QVERIFY(encoder()->currentIndex() >= 0);
	}
	// Picks the track in the list of choices and presses Add.
	void addTrack(const QString &text)
	{
		auto *choices = named<QComboBox>("Audio track to add");
		choices->setCurrentIndex(choices->findText(text));
		QVERIFY(choices->currentIndex() >= 0);
		// Clicking a disabled button does nothing, so a track the page refuses to add leaves the
		// list as it was.
		named<QPushButton>("Add audio track")->click();
	}
	QStringList listedTracks() const
	{
		QStringList texts;
		for (int row = 0; row < tracks()->count(); row++)
			texts.append(tracks()->item(row)->text());
		return texts;
	}
	// isHidden() tells whether the label itself was hidden, whatever the state of the widgets
	// around it. A hidden label counts as no text, even if it still holds an old one.
	QString shownWarning() const { return warning()->isHidden() ? QString() : warning()->text(); }
};

} // namespace

// Lets FileType be a column of test data. The macro has to stand at global scope, outside the
// unnamed namespace above.
Q_DECLARE_METATYPE(FileType)

class TestRecordingOptions : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// Qt Test runs these private slots in the order declared. A slot ending in _data is not a test
	// itself but fills the table for the slot of the same name, which then runs once per row.
	void pageOffersTheChoices();
	void saveStoresWhatIsPickedAndReopensWithIt();
	void asInSettingsEverywhereClearsTheOptions();
	void trackButtonsFollowTheList();
	void warningFollowsFileTypeEncoderAndTracks_data();
	void warningFollowsFileTypeEncoderAndTracks();
	void bitrateOnlyForEncodersThatTakeOne();
	void refusalIsShownAndThePageStays_data();
	void refusalIsShownAndThePageStays();
	void storedEncoderThisMachineLacksIsKept();
	void cancelEscapeAndReloadChangeNothing();
};

void TestRecordingOptions::pageOffersTheChoices()
{
	Fixture f;
	f.open();
	QVERIFY(findByText<QLabel>(f.page(), QStringLiteral("Recording options for Cam")));
	QStringList encoders;
	for (int i = 0; i < f.encoder()->count(); i++)
		encoders.append(f.encoder()->itemText(i));
	// Two fixed entries come first, then the host's encoders in the host's order.
	QCOMPARE(encoders, QStringList({QStringLiteral("As in Settings"), QStringLiteral("Match OBS recording"),
					QStringLiteral("x264"), QStringLiteral("HEVC Encoder"),
					QStringLiteral("ProRes Encoder")}));
	QCOMPARE(f.encoder()->currentIndex(), 0);

	QCOMPARE(f.bitrate()->value(), 0);
	QCOMPARE(f.bitrate()->text(), QStringLiteral("As in Settings"));
	QCOMPARE(f.bitrate()->maximum(), 500000);
	// One step from 0 lands on 100, the lowest rate Save accepts. Values in between, such as 50,
	// can still be set and are refused on Save.
	f.bitrate()->stepUp();
	QCOMPARE(f.bitrate()->text(), QStringLiteral("100 kbit/s"));

	QCOMPARE(f.tracks()->count(), 0);
	auto *choices = f.named<QComboBox>("Audio track to add");
	QStringList trackChoices;
	for (int i = 0; i < choices->count(); i++)
		trackChoices.append(choices->itemText(i));
	QCOMPARE(trackChoices, QStringList({QStringLiteral("Own sound (scene or source)"),
					    QStringLiteral("OBS track 1"), QStringLiteral("OBS track 2"),
					    QStringLiteral("OBS track 3"), QStringLiteral("OBS track 4"),
					    QStringLiteral("OBS track 5"), QStringLiteral("OBS track 6")}));
	QVERIFY(findByText<QLabel>(f.page(), QStringLiteral("The file's audio tracks, in this order, at most six. With "
							    "none, the audio is as in Settings. Applies to the next "
							    "clip.")));
	QVERIFY(f.warning()->isHidden());
	QVERIFY(f.refusal()->isHidden());
	QVERIFY(f.button(QDialogButtonBox::Save));
	QVERIFY(f.button(QDialogButtonBox::Cancel));
}

void TestRecordingOptions::saveStoresWhatIsPickedAndReopensWithIt()
{
	Fixture f;
	f.open();
	f.pickEncoder(QStringLiteral("obs_x264"));
	f.bitrate()->setValue(6000);
	f.addTrack(QStringLiteral("OBS track 2"));
	f.addTrack(QStringLiteral("Own sound (scene or source)"));
	f.addTrack(QStringLiteral("OBS track 1"));
	// OBS's track 2 moved down past the others: the selection goes with it.
	auto *up = f.named<QPushButton>("Move audio track up");
	auto *down = f.named<QPushButton>("Move audio track down");
	// From 2, own, 1 the first press gives own, 2, 1 and the second own, 1, 2. If the selection
	// stayed on row 0, the second press would move the own sound instead.
	f.tracks()->setCurrentRow(0);
	down->click();
	down->click();
	QCOMPARE(f.listedTracks(), QStringList({QStringLiteral("Own sound (scene or source)"),
						QStringLiteral("OBS track 1"), QStringLiteral("OBS track 2")}));
	up->click();
	QCOMPARE(f.listedTracks(), QStringList({QStringLiteral("Own sound (scene or source)"),
						QStringLiteral("OBS track 2"), QStringLiteral("OBS track 1")}));
	down->click();
	f.button(QDialogButtonBox::Save)->click();

	QVERIFY(!f.page());
	TargetOptions expected;
	expected.encoder = EncoderChoice::SoftwareX264;
	expected.videoBitrate = 6000;
	expected.audioTracks = {AudioTrackChoice::ownSound(), obsTrack(1), obsTrack(2)};
	QCOMPARE(described(f.controller.targetOptions().value(camUuid)), described(expected));
	QCOMPARE(f.saves, 1);
	// The tooltip names the tracks more briefly than the page: "Own sound" without the part in
	// brackets.
	QVERIFY(f.tooltip().endsWith(QStringLiteral(
		"\nOwn options \u00b7 x264 \u00b7 6000 kbit/s \u00b7 Own sound, OBS track 1, OBS track 2")));

	f.open();
	QCOMPARE(f.encoder()->currentText(), QStringLiteral("x264"));
	QCOMPARE(f.bitrate()->value(), 6000);
	QCOMPARE(f.bitrate()->text(), QStringLiteral("6000 kbit/s"));
	QCOMPARE(f.listedTracks(), QStringList({QStringLiteral("Own sound (scene or source)"),
						QStringLiteral("OBS track 1"), QStringLiteral("OBS track 2")}));
	// Saved unchanged, the options stay as they were.
	f.button(QDialogButtonBox::Save)->click();
	QCOMPARE(described(f.controller.targetOptions().value(camUuid)), described(expected));
}

void TestRecordingOptions::asInSettingsEverywhereClearsTheOptions()
{
	Fixture f;
	TargetOptions own;
	own.encoder = EncoderChoice::MatchObsRecording;
	own.videoBitrate = 2500;
	own.audioTracks = {obsTrack(3), AudioTrackChoice::ownSound()};
	// Set directly on the controller, without the page; the card's tooltip has to follow at once,
	// with no publish from the test.
	QVERIFY(f.controller.setTargetOptions(camUuid, own));
	QVERIFY(f.tooltip().endsWith(QStringLiteral(
		"\nOwn options \u00b7 Match OBS recording \u00b7 2500 kbit/s \u00b7 OBS track 3, Own sound")));
	f.host.saves = 0;

	f.open();
	QCOMPARE(f.encoder()->currentText(), QStringLiteral("Match OBS recording"));
	f.pickEncoder(QString());
	f.bitrate()->setValue(0);
	// Remove acts on the selected row, so the first row is selected anew before each press until
	// none is left.
	while (f.tracks()->count() != 0) {
		f.tracks()->setCurrentRow(0);
		f.named<QPushButton>("Remove audio track")->click();
	}
	f.button(QDialogButtonBox::Save)->click();

	QVERIFY(!f.page());
	// Options that all follow Settings take the card's entry out of the map; an entry with empty
	// options would fail here.
	QVERIFY(!f.controller.targetOptions().contains(camUuid));
	QCOMPARE(f.saves, 1);
	QVERIFY(!f.tooltip().contains(QStringLiteral("Own options")));
}

void TestRecordingOptions::trackButtonsFollowTheList()
{
	Fixture f;
	f.open();
	auto *add = f.named<QPushButton>("Add audio track");
	auto *remove = f.named<QPushButton>("Remove audio track");
	auto *up = f.named<QPushButton>("Move audio track up");
	auto *down = f.named<QPushButton>("Move audio track down");
	QVERIFY(add->isEnabled());
	QVERIFY(!remove->isEnabled() && !up->isEnabled() && !down->isEnabled());

	// A track the list holds is not offered twice.
	f.addTrack(QStringLiteral("OBS track 4"));
	QVERIFY(!add->isEnabled());
	QVERIFY(remove->isEnabled());
	// A single row is both first and last, so it can move neither way.
	QVERIFY(!up->isEnabled() && !down->isEnabled());

	// At most six rows.
	for (const char *track : {"OBS track 1", "OBS track 2", "OBS track 3", "OBS track 5", "OBS track 6"})
		f.addTrack(QString::fromUtf8(track));
	QCOMPARE(f.tracks()->count(), 6);
	auto *choices = f.named<QComboBox>("Audio track to add");
	// Six of the seven choices are listed and this is the seventh, so Add is disabled here because
	// of the limit and not because of a duplicate.
	choices->setCurrentIndex(choices->findText(QStringLiteral("Own sound (scene or source)")));
	QVERIFY(!add->isEnabled());

	// The last row moves only up, the first only down.
	QVERIFY(up->isEnabled() && !down->isEnabled());
	f.tracks()->setCurrentRow(0);
	QVERIFY(!up->isEnabled() && down->isEnabled());

	// A row taken away makes room again.
	remove->click();
	// The row removed was OBS track 4, the first one added, so track 1 now leads. The combo box
	// still stands on the own sound, which fits again with five rows.
	QCOMPARE(f.tracks()->count(), 5);
	QVERIFY(add->isEnabled());
	QCOMPARE(f.listedTracks().first(), QStringLiteral("OBS track 1"));
}

void TestRecordingOptions::warningFollowsFileTypeEncoderAndTracks_data()
{
	// The encoder columns hold saved names, tracks is how many OBS tracks to add from 1 upwards,
	// and an empty warning means the label must be hidden.
	QTest::addColumn<FileType>("fileType");
	QTest::addColumn<QString>("settingsEncoder");
	QTest::addColumn<QString>("cardEncoder"); // empty: As in Settings
	QTest::addColumn<int>("tracks");
	QTest::addColumn<QString>("warning");

	const QString x264 = QStringLiteral("obs_x264");
	const QString hevc = QStringLiteral("fake_hevc");
	const QString prores = QStringLiteral("fake_prores");
	const QString match = QStringLiteral("match_obs");
	const QString oneTrack = QStringLiteral("FLV files hold one audio track; only the first is recorded.");
	// The text shows the host's codec name in capitals, so "prores" appears as PRORES and not as
	// in the encoder's label.
	const auto noCodec = [](const char *codec) {
		return QStringLiteral("This file type cannot hold %1 video; the card records with x264 and AAC.")
			.arg(QLatin1String(codec));
	};
	QTest::newRow("MKV holds anything") << FileType::Mkv << match << prores << 6 << QString();
	QTest::newRow("FLV, one track") << FileType::Flv << match << x264 << 1 << QString();
	QTest::newRow("FLV, two tracks") << FileType::Flv << match << x264 << 2 << oneTrack;
	QTest::newRow("FLV, tracks, OBS's encoder") << FileType::Flv << match << match << 3 << oneTrack;
	// Both warnings apply, the codec one first, each on its own line.
	QTest::newRow("FLV, HEVC and two tracks")
		<< FileType::Flv << match << hevc << 2 << noCodec("HEVC") + QLatin1Char('\n') + oneTrack;
	QTest::newRow("hybrid MOV takes HEVC") << FileType::HybridMov << match << hevc << 6 << QString();
	QTest::newRow("MP4 cannot hold ProRes") << FileType::StandardMp4 << match << prores << 0 << noCodec("PRORES");
	// The card picks no encoder, so the ProRes one from Settings decides; in the next row the
	// card's x264 overrules it and the warning goes.
	QTest::newRow("settings' encoder, as in Settings")
		<< FileType::MpegTs << prores << QString() << 0 << noCodec("PRORES");
	QTest::newRow("card's own encoder over the settings'") << FileType::MpegTs << prores << x264 << 0 << QString();
}

void TestRecordingOptions::warningFollowsFileTypeEncoderAndTracks()
{
	QFETCH(FileType, fileType);
	QFETCH(QString, settingsEncoder);
	QFETCH(QString, cardEncoder);
	QFETCH(int, tracks);
	QFETCH(QString, warning);

	Fixture f;
	f.setFileType(fileType);
	// Copied after the file type was set: the whole struct is applied below, and an earlier copy
	// would put the old type back.
	PluginSettings settings = f.controller.settings();
	settings.encoder = EncoderChoice::fromName(settingsEncoder);
	QVERIFY(f.controller.applySettings(settings, SettingsChange::fromEditor()));
	f.open();
	f.pickEncoder(cardEncoder);
	for (int track = 1; track <= tracks; track++)
		f.addTrack(QStringLiteral("OBS track %1").arg(track));
	QCOMPARE(f.shownWarning(), warning);
	QCOMPARE(f.warning()->isHidden(), warning.isEmpty());

	// Back to what every file type holds, the warning goes.
	f.pickEncoder(QStringLiteral("obs_x264"));
	// One track is left because FLV holds one. Rows that added none or one skip the loop.
	while (f.tracks()->count() > 1) {
		f.tracks()->setCurrentRow(0);
		f.named<QPushButton>("Remove audio track")->click();
	}
	QVERIFY(f.warning()->isHidden());
}

void TestRecordingOptions::bitrateOnlyForEncodersThatTakeOne()
{
	Fixture f;
	f.open();
	const struct {
		const char *encoder;
		bool enabled;
	} cases[] = {{"", true}, {"match_obs", true}, {"obs_x264", true}, {"fake_prores", false}, {"fake_hevc", true}};
	for (const auto &pick : cases) {
		f.pickEncoder(QString::fromUtf8(pick.encoder));
		QVERIFY2(f.bitrate()->isEnabled() == pick.enabled, pick.encoder);
	}

	// A rate typed before picking an encoder that has none is not stored.
	f.bitrate()->setValue(8000);
	f.pickEncoder(QStringLiteral("fake_prores"));
	f.button(QDialogButtonBox::Save)->click();
	QVERIFY(!f.page());
	// The 8000 is dropped and 0 stored; the text ends in a space because no tracks follow.
	QCOMPARE(described(f.controller.targetOptions().value(camUuid)), QStringLiteral("fake_prores | 0 | "));
}

void TestRecordingOptions::refusalIsShownAndThePageStays_data()
{
	QTest::addColumn<int>("bitrate");
	QTest::addColumn<bool>("encoderGone");
	QTest::addColumn<QString>("refusal");

	QTest::newRow("rate under the lowest")
		<< 50 << false << QStringLiteral("The video bitrate must be between 100 and 500000 kbit/s.");
	QTest::newRow("encoder gone while open")
		<< 6000 << true << QStringLiteral("No video encoder with this id: fake_hevc");
}

void TestRecordingOptions::refusalIsShownAndThePageStays()
{
	QFETCH(int, bitrate);
	QFETCH(bool, encoderGone);
	QFETCH(QString, refusal);

	Fixture f;
	f.open();
	f.pickEncoder(QStringLiteral("fake_hevc"));
	f.bitrate()->setValue(bitrate);
	if (encoderGone)
		f.host.encoders.erase(f.host.encoders.begin() + 1);
	f.button(QDialogButtonBox::Save)->click();

	QVERIFY(f.page());
	QVERIFY(!f.refusal()->isHidden());
	QCOMPARE(f.refusal()->text(), refusal);
	QVERIFY(!f.controller.targetOptions().contains(camUuid));
	QCOMPARE(f.saves, 0);

	// Put right, the same page saves.
	if (encoderGone)
		f.pickEncoder(QStringLiteral("obs_x264"));
	// In the first case HEVC stays picked and just the rate changes, from 50 to 6000; in the other
	// the encoder had to be replaced as well.
	f.bitrate()->setValue(6000);
	f.button(QDialogButtonBox::Save)->click();
	QVERIFY(!f.page());
	QCOMPARE(f.controller.targetOptions().value(camUuid).videoBitrate, 6000);
}

// A collection made on a machine with an encoder this one lacks: the page
// shows what the card records with here, and saving its other options keeps
// the stored encoder for the machine that has it.
void TestRecordingOptions::storedEncoderThisMachineLacksIsKept()
{
	Fixture f;
	TargetOptions stored;
	stored.encoder = EncoderChoice::fromName(QStringLiteral("jim_nvenc"));
	stored.audioTracks = {AudioTrackChoice::ownSound()};
	// Put straight into the controller's map, past the checks Save makes, so the tooltip needs the
	// publish below to show it.
	ControllerTestAccess::cardOptions(f.controller).insert(camUuid, stored);
	f.controller.publishDashboard();
	QVERIFY(f.tooltip().endsWith(QStringLiteral("\nOwn options \u00b7 jim_nvenc \u00b7 Own sound")));

	f.open();
	QCOMPARE(f.encoder()->currentText(), QStringLiteral("Match OBS recording"));
	f.addTrack(QStringLiteral("OBS track 1"));
	f.button(QDialogButtonBox::Save)->click();
	QVERIFY(!f.page());
	// The expected options still name jim_nvenc: the entry shown in the combo box is not stored as
	// long as the user has not picked it.
	stored.audioTracks.push_back(obsTrack(1));
	QCOMPARE(described(f.controller.targetOptions().value(camUuid)), described(stored));

	// Picked by the user, "Match OBS recording" replaces it.
	f.open();
	// The combo box already stands on "Match OBS recording", and setting the same index again
	// reports no change. Going to x264 first makes the second pick count as the user's own.
	f.pickEncoder(QStringLiteral("obs_x264"));
	f.pickEncoder(QStringLiteral("match_obs"));
	f.button(QDialogButtonBox::Save)->click();
	QCOMPARE(described(f.controller.targetOptions().value(camUuid)),
		 QStringLiteral("match_obs | 0 | scene_or_source,obs_track_1"));
}

void TestRecordingOptions::cancelEscapeAndReloadChangeNothing()
{
	const QList<std::function<void(Fixture &)>> endings = {
		[](Fixture &f) { f.button(QDialogButtonBox::Cancel)->click(); },
		[](Fixture &f) { QTest::keyClick(f.encoder(), Qt::Key_Escape); },
		// The collection's data is loaded again while the page is open.
		[](Fixture &f) {
			// With the generation changed, Save on the old page closes it and stores nothing,
			// unlike a refusal, which keeps the page open.
			ControllerTestAccess::generation(f.controller)++;
			f.button(QDialogButtonBox::Save)->click();
		},
	};
	for (const auto &end : endings) {
		// A fresh fixture for each ending, so that none starts from what the one before left
		// behind.
		Fixture f;
		TargetOptions kept;
		kept.videoBitrate = 3000;
		QVERIFY(f.controller.setTargetOptions(camUuid, kept));
		f.host.saves = 0;
		f.open();
		f.pickEncoder(QStringLiteral("obs_x264"));
		f.bitrate()->setValue(9000);
		f.addTrack(QStringLiteral("OBS track 2"));
		end(f);
		QVERIFY(!f.page());
		// The page held x264, 9000 and OBS track 2 when it closed; the card must still read
		// "settings | 3000 | ".
		QCOMPARE(described(f.controller.targetOptions().value(camUuid)), described(kept));
		QCOMPARE(f.saves, 0);
	}
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestRecordingOptions)
#include "test-recording-options.moc"
