// SPDX-License-Identifier: GPL-2.0-or-later
// What a scene collection keeps of Tandrel: a collection saved by version
// 1.0.1 loads to the state it was saved from and is written back with the
// same keys and types; save data edited by hand or by other tools (wrong
// types, numbers out of range, huge strings and lists) loads to sound
// values.
#include "control/saved-state.hpp"

#include <obs.hpp>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

namespace {

// The fallback that each load in this file is given, and what the hostile rows compare the loaded
// settings with. Changing a value here moves both sides of those comparisons. Only the folder and
// the pattern are set; the other fields keep the values PluginSettings starts with.
PluginSettings defaults()
{
	PluginSettings settings;
	settings.folder = QStringLiteral("/home/editor/Videos");
	settings.pattern = QStringLiteral("{source}_{date}_{time}");
	return settings;
}

// Gives null when OBS cannot parse the text, so a caller that needs to tell bad JSON from an empty
// save has to check. The wrapper holds the one reference and releases it when it goes out of
// scope.
OBSDataAutoRelease fromJson(const QByteArray &json)
{
	return obs_data_create_from_json(json.constData());
}

// Takes the text through OBS's own parser, as a real collection would be read. The data is
// released on return, so the state must hold its values by itself. A null result of the parse is
// not noticed here; the hostile rows therefore parse for themselves.
SavedCollectionState loadJson(const QByteArray &json)
{
	OBSDataAutoRelease data = fromJson(json);
	return loadSavedState(data, defaults());
}

// Key name to JSON type name, for Tandrel's part of a save.
QHash<QString, QString> keyTypes(const QJsonObject &object)
{
	// A hash compares without regard to order, so two saves with the same keys written in another
	// order count as equal.
	QHash<QString, QString> types;
	for (auto it = object.begin(); it != object.end(); ++it) {
		const QJsonValue value = it.value();
		// Whole numbers and fractions are both "number", so a setting that changed from 1 to 1.0
		// would not show. Null and objects share "other".
		types.insert(it.key(), value.isBool()     ? QStringLiteral("bool")
				       : value.isDouble() ? QStringLiteral("number")
				       : value.isString() ? QStringLiteral("string")
				       : value.isArray()  ? QStringLiteral("array")
							  : QStringLiteral("other"));
	}
	return types;
}

// Wraps the members as they are, without quoting or checking: the caller writes valid JSON members
// with commas between them. "\"encoder\": 1" becomes {"tandrel_v1": {"encoder": 1}}, and empty
// text gives an object that is there but has no keys.
QByteArray withState(const QByteArray &members)
{
	return QByteArrayLiteral("{\"tandrel_v1\": {") + members + QByteArrayLiteral("}}");
}

} // namespace

// Qt Test keeps the values of a data column by their meta type, so the predicate type is
// registered for addColumn() and QFETCH. The macro has to stand outside any namespace, and before
// the first use of the type in a column.
Q_DECLARE_METATYPE(std::function<bool(const SavedCollectionState &)>)

class TestSavedState : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void aCollectionSavedBy101LoadsToItsState();
	// Qt Test pairs a slot with the one of the same name ending in _data: that one runs first and
	// the test then runs once for each row. Renaming one of the two without the other leaves the
	// test without its rows.
	void hostileSaveDataLoadsToSoundValues_data();
	void hostileSaveDataLoadsToSoundValues();
	void largeListsAndStringsLoad();
	void cardOptionsSavedAndLoadedBack();
	void encoderChoiceSavedFormAndOlderNumbers_data();
	void encoderChoiceSavedFormAndOlderNumbers();
};

void TestSavedState::aCollectionSavedBy101LoadsToItsState()
{
	// Saved by OBS with version 1.0.1 in an in-host story, then given other
	// folders and non-default values of the remaining settings by hand.
	QFile file(QStringLiteral(TANDREL_SAVED_STATE_DIR "/collection-1.0.1.json"));
	// QVERIFY returns from the slot when it fails, so a missing file ends the test here and not in
	// a comparison of empty states.
	QVERIFY(file.open(QIODevice::ReadOnly));
	const QByteArray saved = file.readAll();
	const SavedCollectionState loaded = loadJson(saved);

	// The whole state is compared, so members not filled in below count as well: the card options
	// must load as empty from a save that has no such key.
	SavedCollectionState expected;
	// Different from the folder in defaults(), so a load that missed the key and took the fallback
	// would fail the comparison.
	expected.settings.folder = QStringLiteral("/home/editor/Videos/Show takes");
	expected.settings.pattern = QStringLiteral("{source}_{session}_{clip}");
	expected.settings.follow = false;
	expected.settings.previews = true;
	expected.settings.meters = false;
	expected.settings.cardSize = 2;
	expected.settings.audio = AudioMode::ObsTrack1;
	expected.settings.encoder = EncoderChoice::SoftwareX264;
	expected.settings.fileType = FileType::Mkv;
	// 1.0.1 had no timeline setting: such a collection writes timelines.
	expected.settings.timeline = true;
	expected.selectedUuids = {QStringLiteral("00000000-0000-4000-8000-00000000b002")};
	expected.namingOverrides = {
		{QStringLiteral("00000000-0000-4000-8000-00000000b003"), QStringLiteral("{source}-late-{clip}")},
		{QStringLiteral("00000000-0000-4000-8000-00000000b002"),
		 QStringLiteral("{source}-take{session}-{clip}")}};
	// A list, so the order of the folders is compared too, not just which ones are there.
	expected.runFolders = {QStringLiteral("/home/editor/Videos/Show takes"),
			       QStringLiteral("/media/editor/USB/Takes")};
	QCOMPARE(loaded, expected);

	// Written back: the same keys with the same types, three keys added
	// since ("timeline", a boolean; "video_encoder", the encoder's OBS id;
	// "options", the cards' own options, none here), and it loads again to
	// the same state.
	OBSDataAutoRelease written = obs_data_create();
	// Stored into empty data, so each key found afterwards was put there by the store and not left
	// over from the file.
	storeSavedState(written, loaded);
	const QJsonObject before =
		QJsonDocument::fromJson(saved).object().value(QStringLiteral("tandrel_v1")).toObject();
	const QJsonObject after = QJsonDocument::fromJson(obs_data_get_json(written))
					  .object()
					  .value(QStringLiteral("tandrel_v1"))
					  .toObject();
	// The expected keys come from the file itself: dropping, renaming or retyping one in the store
	// fails here without this test listing them. A key added later needs its own insert below.
	QHash<QString, QString> withAdded = keyTypes(before);
	withAdded.insert(QStringLiteral("timeline"), QStringLiteral("bool"));
	withAdded.insert(QStringLiteral("video_encoder"), QStringLiteral("string"));
	withAdded.insert(QStringLiteral("options"), QStringLiteral("array"));
	// A missing key would also read as an empty array; that "options" is really written is shown
	// by the key types compared below.
	QCOMPARE(after.value(QStringLiteral("options")).toArray(), QJsonArray());
	QCOMPARE(after.value(QStringLiteral("video_encoder")).toString(), QStringLiteral("obs_x264"));
	// The older number of the x264 choice stays beside the id, where the file had it.
	QCOMPARE(after.value(QStringLiteral("encoder")).toInt(), 1);
	QCOMPARE(keyTypes(after), withAdded);
	// Loads straight from the data the store filled, without going through JSON text, and so
	// covers what a load in the same run of OBS would see.
	QCOMPARE(loadSavedState(written, defaults()), expected);
}

void TestSavedState::hostileSaveDataLoadsToSoundValues_data()
{
	using Check = std::function<bool(const SavedCollectionState &)>;
	// The values streamed into a row must come in the order of these columns and with exactly
	// these types. That is why each lambda is wrapped in Check(): a bare lambda has a type of its
	// own, which does not match the column.
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<Check>("check");

	const PluginSettings fallback = defaults();
	// The fallback is captured by value because the predicate runs in the test slot, after this
	// function has returned and its locals are gone.
	auto settingsAreDefaults = [fallback](const SavedCollectionState &state) {
		return state.settings == fallback;
	};
	auto nothingKept = [settingsAreDefaults](const SavedCollectionState &state) {
		return settingsAreDefaults(state) && state.selectedUuids.isEmpty() && state.namingOverrides.isEmpty() &&
		       state.targetOptions.isEmpty() && state.runFolders.isEmpty();
	};

	// With nothing saved, the settings are the fallback handed to the load, and the lists are
	// empty.
	QTest::newRow("no save data of ours") << QByteArrayLiteral("{}") << Check(nothingKept);
	QTest::newRow("our key is not an object")
		<< QByteArrayLiteral("{\"tandrel_v1\": \"yes\"}") << Check(nothingKept);
	QTest::newRow("our key is a list") << QByteArrayLiteral("{\"tandrel_v1\": [1, 2]}") << Check(nothingKept);
	// Several values are near misses, such as the strings "false", "2" and "1". They must not be
	// converted: a wrong type counts as no value, so the fallback stands.
	QTest::newRow("every setting of the wrong type")
		<< withState("\"folder\": 5, \"pattern\": [\"x\"], \"follow\": \"false\", \"preview_video\": 0, "
			     "\"preview_audio\": {}, \"dashboard_size\": \"2\", \"audio\": true, \"encoder\": \"1\", "
			     "\"file_type\": null, \"recording_defaults_101\": \"true\"")
		<< Check(settingsAreDefaults);
	// Each number goes to the nearest end of its range: a card size of 7 loads as 2, and a file
	// type of -2 as 0, which is Mkv because recording_defaults_101 is set.
	QTest::newRow("numbers out of range")
		<< withState("\"dashboard_size\": 7, \"audio\": -3, \"encoder\": 9, \"file_type\": -2, "
			     "\"recording_defaults_101\": true")
		<< Check([](const SavedCollectionState &state) {
			   return state.settings.cardSize == 2 &&
				  state.settings.audio == AudioMode::SceneOrSourceAudio &&
				  state.settings.encoder == EncoderChoice::MatchObsRecording &&
				  state.settings.fileType == FileType::Mkv;
		   });
	// Converting 1e300 to an int is undefined in C++, so the range has to be applied before the
	// number is narrowed. The file type ends at 0 as in the row above, but without
	// recording_defaults_101 that 0 means not chosen and loads as MatchObs.
	QTest::newRow("numbers beyond any integer")
		<< withState("\"dashboard_size\": 1e300, \"audio\": -1e300, \"encoder\": 9223372036854775807, "
			     "\"file_type\": -9223372036854775808")
		<< Check([](const SavedCollectionState &state) {
			   return state.settings.cardSize == 2 &&
				  state.settings.audio == AudioMode::SceneOrSourceAudio &&
				  state.settings.encoder == EncoderChoice::MatchObsRecording &&
				  state.settings.fileType == FileType::MatchObs;
		   });
	// The fraction is cut off, not rounded: 9.5 is choice 9, HLS, where rounding would give 10,
	// another entry of the list.
	QTest::newRow("fractions are whole choices")
		<< withState("\"file_type\": 9.5, \"recording_defaults_101\": true")
		<< Check([](const SavedCollectionState &state) { return state.settings.fileType == FileType::Hls; });
	// This row and the next read the same file type number differently: 0 without
	// recording_defaults_101 is MatchObs, 0 with it is Mkv. A store that left the marker out would
	// turn a chosen MKV into MatchObs on the next load.
	QTest::newRow("before 1.0.1, zero meant not chosen")
		<< withState("\"encoder\": 0, \"file_type\": 0") << Check([](const SavedCollectionState &state) {
			   return state.settings.encoder == EncoderChoice::MatchObsRecording &&
				  state.settings.fileType == FileType::MatchObs;
		   });
	QTest::newRow("since 1.0.1, zero is MKV")
		<< withState("\"file_type\": 0, \"recording_defaults_101\": true")
		<< Check([](const SavedCollectionState &state) { return state.settings.fileType == FileType::Mkv; });
	// The objects here look like a single valid entry. They must not be taken for a list of one.
	QTest::newRow("lists of the wrong kind")
		<< withState("\"selected\": \"x\", \"names\": {\"uuid\": \"a\"}, \"run_folders\": 3, "
			     "\"options\": {\"uuid\": \"a\", \"video_bitrate\": 6000}")
		<< Check(nothingKept);
	// Each entry misses one thing it needs: a selected card is an object with a text uuid, an
	// override also needs a pattern that is not blank, and a folder must be an absolute path
	// inside an object, so the bare "/abs" does not count.
	QTest::newRow("list entries of the wrong kind")
		<< withState("\"selected\": [1, \"a\", null, [], {\"uuid\": 5}, {}], "
			     "\"names\": [{\"uuid\": \"a\"}, {\"pattern\": \"p\"}, {\"uuid\": \"b\", \"pattern\": \"   "
			     "\"}, "
			     "{\"uuid\": 1, \"pattern\": \"p\"}], "
			     "\"run_folders\": [{\"folder\": \"relative/takes\"}, {\"folder\": \"\"}, {\"folder\": 1}, "
			     "\"/abs\"]")
		<< Check(nothingKept);
	// Eleven entries: the second "/t/1" and the relative "../up" go, which leaves nine, one more
	// than the list holds. The front of the list is kept, so "/t/9" is the one dropped. The repeat
	// and the relative path must not use up places among the eight.
	QTest::newRow("folders kept absolute, once each, newest eight")
		<< withState(
			   "\"run_folders\": [{\"folder\": \"/t/1\"}, {\"folder\": \"/t/1\"}, {\"folder\": \"../up\"}, "
			   "{\"folder\": \"/t/2\"}, {\"folder\": \"/t/3\"}, {\"folder\": \"/t/4\"}, {\"folder\": "
			   "\"/t/5\"}, "
			   "{\"folder\": \"/t/6\"}, {\"folder\": \"/t/7\"}, {\"folder\": \"/t/8\"}, {\"folder\": "
			   "\"/t/9\"}]")
		<< Check([](const SavedCollectionState &state) {
			   return state.runFolders ==
				  QStringList{"/t/1", "/t/2", "/t/3", "/t/4", "/t/5", "/t/6", "/t/7", "/t/8"};
		   });
	// A pattern with separators is only a pattern here: the naming turns
	// every separator into a plain character when it makes a file name.
	QTest::newRow("overrides trimmed and cut, separators kept as typed")
		<< withState("\"names\": [{\"uuid\": \"a\", \"pattern\": \"  ../../etc/{source}  \"}, "
			     "{\"uuid\": \"b\", \"pattern\": \"" +
			     QByteArray(300, 'x') + "\"}]")
		<< Check([](const SavedCollectionState &state) {
			   // Only the spaces at the ends go from the first pattern. The second is 300
			   // characters long and is cut, not refused.
			   return state.namingOverrides.value("a") == "../../etc/{source}" &&
				  state.namingOverrides.value("b") == QString(maxNamingOverrideLength, 'x');
		   });
	// A card's options: each part that cannot be used is left out, and an
	// entry left following the settings in every part is not kept.
	QTest::newRow("card options of the wrong types")
		<< withState("\"options\": [{\"uuid\": \"a\", \"video_encoder\": 264, \"video_bitrate\": \"6000\", "
			     "\"audio_tracks\": \"obs_track_1\"}, {\"uuid\": 7, \"video_bitrate\": 6000}, "
			     "{\"video_bitrate\": 6000}, {\"uuid\": \"\", \"video_bitrate\": 6000}, "
			     "{\"uuid\": \"b\", \"video_encoder\": \"  \", \"audio_tracks\": [{\"audio\": 1}]}]")
		<< Check(nothingKept);
	// Of the nine entries of "a", two are usable. Tracks 0 and 7 are outside 1 to 6, names are
	// case-sensitive, and a superscript or Arabic-Indic three is a digit to Unicode but not part
	// of a track name. "b" has eight valid entries and keeps the first six. "c" has none left, so
	// the card itself is not kept.
	QTest::newRow("card tracks: unknown ones dropped, six kept")
		<< withState(
			   "\"options\": [{\"uuid\": \"a\", \"audio_tracks\": [{\"audio\": \"obs_track_7\"}, "
			   "{\"audio\": \"obs_track_2\"}, {\"audio\": \"silent\"}, {\"audio\": \"obs_track_0\"}, "
			   "{\"audio\": \"obs_track_\u00b3\"}, {\"audio\": \"obs_track_\u0663\"}, {\"track\": "
			   "\"obs_track_1\"}, {\"audio\": \"OBS_TRACK_1\"}, {\"audio\": \"scene_or_source\"}]}, "
			   "{\"uuid\": \"b\", \"audio_tracks\": [{\"audio\": \"obs_track_1\"}, {\"audio\": "
			   "\"obs_track_2\"}, {\"audio\": \"obs_track_3\"}, {\"audio\": \"obs_track_4\"}, {\"audio\": "
			   "\"obs_track_5\"}, {\"audio\": \"obs_track_6\"}, {\"audio\": \"scene_or_source\"}, "
			   "{\"audio\": \"obs_track_1\"}]}, "
			   "{\"uuid\": \"c\", \"audio_tracks\": [{\"audio\": \"obs_track_9\"}]}]")
		<< Check([](const SavedCollectionState &state) {
			   // Uses maxAudioTracks both as the length of a card's list and as the last OBS track
			   // number; the row relies on the two being equal. obsTrack() is dereferenced without
			   // a check, so each number must name a track.
			   std::vector<AudioTrackChoice> six;
			   for (int track = 1; track <= maxAudioTracks; track++)
				   six.push_back(*AudioTrackChoice::obsTrack(track));
			   return state.targetOptions.size() == 2 &&
				  state.targetOptions.value("a").audioTracks ==
					  std::vector<AudioTrackChoice>{*AudioTrackChoice::obsTrack(2),
									AudioTrackChoice::ownSound()} &&
				  state.targetOptions.value("b").audioTracks == six;
		   });
	// 0 is no bitrate of the card's own, as the options hold it; a rate
	// that is one is brought into the range a card may set.
	QTest::newRow("card bitrates brought into the range")
		<< withState("\"options\": [{\"uuid\": \"low\", \"video_bitrate\": 50}, "
			     "{\"uuid\": \"high\", \"video_bitrate\": 9e12}, "
			     "{\"uuid\": \"part\", \"video_bitrate\": 2500.7}, "
			     "{\"uuid\": \"none\", \"video_bitrate\": 0}, "
			     "{\"uuid\": \"below\", \"video_bitrate\": -6000}, "
			     "{\"uuid\": \"encoder\", \"video_bitrate\": 0, \"video_encoder\": \"obs_x264\"}]")
		<< Check([](const SavedCollectionState &state) {
			   // Comparing the whole options shows that a saved 0 leaves the bitrate unset and
			   // does not get raised to the minimum.
			   TargetOptions encoderOnly;
			   encoderOnly.encoder = EncoderChoice::SoftwareX264;
			   // The size is what shows that "none" and "below" were left out: value() gives fresh
			   // options for a missing uuid without complaint. A rate of 50 is raised and 9e12
			   // lowered to the limits, while 2500.7 loses its fraction and is not rounded to
			   // 2501.
			   return state.targetOptions.size() == 4 &&
				  state.targetOptions.value("low").videoBitrate == minVideoBitrate &&
				  state.targetOptions.value("high").videoBitrate == maxVideoBitrate &&
				  state.targetOptions.value("part").videoBitrate == 2500 &&
				  state.targetOptions.value("encoder") == encoderOnly;
		   });
	// The last character takes four bytes in UTF-8 and two units in a QString, so the pattern is
	// 257 units long. A cut at 256 would fall between the two halves and leave half a character;
	// the whole character goes and 255 remain.
	QTest::newRow("an override cut never splits a character")
		<< withState("\"names\": [{\"uuid\": \"a\", \"pattern\": \"" + QByteArray(255, 'x') +
			     "\xF0\x9F\x98\x80\"}]")
		<< Check([](const SavedCollectionState &state) {
			   return state.namingOverrides.value("a") == QString(255, 'x');
		   });
}

void TestSavedState::hostileSaveDataLoadsToSoundValues()
{
	using Check = std::function<bool(const SavedCollectionState &)>;
	QFETCH(QByteArray, json);
	QFETCH(Check, check);
	// Parsed here and checked, because a typing mistake in a row's JSON could otherwise pass as a
	// save with nothing in it and satisfy the rows that expect just that.
	OBSDataAutoRelease data = fromJson(json);
	QVERIFY2(data, "the row's JSON does not parse");
	// The fallback must be the same defaults() the rows captured, or the rows comparing settings
	// would fail for no fault of the load.
	QVERIFY(check(loadSavedState(data, defaults())));
}

void TestSavedState::largeListsAndStringsLoad()
{
	// Built as a state and stored first, so this covers the store as well as the load at this
	// size.
	SavedCollectionState big;
	big.settings = defaults();
	// The leading slash keeps the folder an absolute path. Both long strings must come back whole:
	// the cut made to a card's own pattern does not apply to the collection's pattern.
	big.settings.folder = QStringLiteral("/") + QString(100000, QLatin1Char('f'));
	big.settings.pattern = QString(100000, QLatin1Char('p'));
	// The numbers make each uuid distinct, so no entry replaces another and both sizes below must
	// be exactly 5000.
	for (int i = 0; i < 5000; i++) {
		big.selectedUuids.insert(QStringLiteral("uuid-%1").arg(i));
		big.namingOverrides.insert(QStringLiteral("uuid-%1").arg(i), QStringLiteral("{source}-%1").arg(i));
	}
	OBSDataAutoRelease data = obs_data_create();
	storeSavedState(data, big);
	const SavedCollectionState loaded = loadSavedState(data, defaults());
	QCOMPARE(loaded.selectedUuids.size(), 5000);
	QCOMPARE(loaded.namingOverrides.size(), 5000);
	// Compares the long strings character by character, where the two checks above look at sizes
	// alone.
	QCOMPARE(loaded.settings, big.settings);
}

// Each card's options under "options", by uuid, with only the parts it
// sets, in the names remote requests use; an encoder this machine may not
// have and OBS's recording encoder are kept as chosen, the tracks in their
// order.
void TestSavedState::cardOptionsSavedAndLoadedBack()
{
	SavedCollectionState state;
	state.settings = defaults();
	TargetOptions every;
	// An id without a named constant, made from its text. It must survive the save even where no
	// such encoder exists.
	every.encoder = EncoderChoice::fromName(QStringLiteral("obs_qsv11_av1"));
	// The ends of the range are used on purpose: they are the values a limit that is off by one
	// would change on loading.
	every.videoBitrate = maxVideoBitrate;
	// Out of numerical order and with the card's own sound in the middle, so sorting or grouping
	// the tracks would show.
	every.audioTracks = {*AudioTrackChoice::obsTrack(6), AudioTrackChoice::ownSound(),
			     *AudioTrackChoice::obsTrack(1)};
	TargetOptions encoderOnly;
	// Choosing OBS's recording encoder for a card is not the same as choosing nothing: it has to
	// be written as "match_obs", since a missing key means the card follows the settings.
	encoderOnly.encoder = EncoderChoice::MatchObsRecording;
	TargetOptions bitrateOnly;
	bitrateOnly.videoBitrate = minVideoBitrate;
	state.targetOptions = {{QStringLiteral("u-every"), every},
			       {QStringLiteral("u-encoder"), encoderOnly},
			       {QStringLiteral("u-bitrate"), bitrateOnly}};

	OBSDataAutoRelease written = obs_data_create();
	storeSavedState(written, state);
	// Reads the saved text with Qt's parser and not with loadSavedState(): a key misspelt in both
	// store and load would still make the round trip.
	const QJsonObject saved = QJsonDocument::fromJson(obs_data_get_json(written))
					  .object()
					  .value(QStringLiteral("tandrel_v1"))
					  .toObject();
	// Looked up by uuid, so the test does not depend on the order in which the cards are written.
	QHash<QString, QJsonObject> entries;
	for (const QJsonValue &entry : saved.value(QStringLiteral("options")).toArray())
		entries.insert(entry.toObject().value(QStringLiteral("uuid")).toString(), entry.toObject());
	QCOMPARE(entries.size(), 3);
	const QJsonObject everySaved = entries.value(QStringLiteral("u-every"));
	QCOMPARE(everySaved.value(QStringLiteral("video_encoder")).toString(), QStringLiteral("obs_qsv11_av1"));
	QCOMPARE(everySaved.value(QStringLiteral("video_bitrate")).toInt(), maxVideoBitrate);
	// Compared as text, which settles the order of the tracks and that an entry holds nothing but
	// its "audio" key.
	QCOMPARE(QJsonDocument(everySaved.value(QStringLiteral("audio_tracks")).toArray())
			 .toJson(QJsonDocument::Compact),
		 QByteArray(R"([{"audio":"obs_track_6"},{"audio":"scene_or_source"},{"audio":"obs_track_1"}])"));
	QCOMPARE(entries.value(QStringLiteral("u-encoder")).value(QStringLiteral("video_encoder")).toString(),
		 QStringLiteral("match_obs"));
	// A part the card does not set is absent, not written as 0 or as empty text.
	QVERIFY(!entries.value(QStringLiteral("u-encoder")).contains(QStringLiteral("video_bitrate")));
	QVERIFY(!entries.value(QStringLiteral("u-bitrate")).contains(QStringLiteral("video_encoder")));

	QCOMPARE(loadSavedState(written, defaults()), state);
}

void TestSavedState::encoderChoiceSavedFormAndOlderNumbers_data()
{
	// "loaded" is the name the encoder must have after loading, "number" the older number written
	// back beside it. The number can differ from the one in the row's JSON.
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<QString>("loaded");
	QTest::addColumn<int>("number");

	const QString match = QStringLiteral("match_obs");
	// Older data: numbers only.
	QTest::newRow("older x264") << withState("\"encoder\": 1") << QStringLiteral("obs_x264") << 1;
	QTest::newRow("older nvenc") << withState("\"encoder\": 2") << QStringLiteral("obs_nvenc_h264_tex") << 2;
	QTest::newRow("older match") << withState("\"encoder\": 3") << match << 3;
	// Unlike the file type, the encoder has no choice numbered 0: with recording_defaults_101 set
	// it still loads as the match and is written back as 3.
	QTest::newRow("older zero since 1.0.1")
		<< withState("\"encoder\": 0, \"recording_defaults_101\": true") << match << 3;
	QTest::newRow("nothing saved") << withState("") << match << 3;
	// Saved by OBS's id since: the id wins over the number beside it, and an
	// id no machine here may have is kept as it is.
	QTest::newRow("svt-av1") << withState("\"video_encoder\": \"ffmpeg_svt_av1\", \"encoder\": 3")
				 << QStringLiteral("ffmpeg_svt_av1") << 3;
	// An encoder without an older number of its own is written back with 3, the match. The saved 1
	// is not carried over, as it would tell an older Tandrel to use x264.
	QTest::newRow("qsv hevc kept") << withState("\"video_encoder\": \"obs_qsv11_hevc\", \"encoder\": 1")
				       << QStringLiteral("obs_qsv11_hevc") << 3;
	// The number is worked out from the id again: the 3 that stood beside it becomes 1.
	QTest::newRow("x264 by id") << withState("\"video_encoder\": \"obs_x264\", \"encoder\": 3")
				    << QStringLiteral("obs_x264") << 1;
	QTest::newRow("match by name") << withState("\"video_encoder\": \"match_obs\", \"encoder\": 1") << match << 3;
	// An id of spaces counts as none, so the number 2 decides. The next row expects the same of an
	// id that is not text.
	QTest::newRow("blank id: the number")
		<< withState("\"video_encoder\": \"  \", \"encoder\": 2") << QStringLiteral("obs_nvenc_h264_tex") << 2;
	QTest::newRow("id of the wrong type: the number")
		<< withState("\"video_encoder\": 7, \"encoder\": 1") << QStringLiteral("obs_x264") << 1;
}

// The encoder is saved by OBS's id, with the older number beside it for an
// older Tandrel; data saved before ids loads to the encoder it recorded with.
void TestSavedState::encoderChoiceSavedFormAndOlderNumbers()
{
	QFETCH(QByteArray, json);
	QFETCH(QString, loaded);
	QFETCH(int, number);

	const SavedCollectionState state = loadJson(json);
	QCOMPARE(state.settings.encoder.name(), loaded);
	QCOMPARE(state.settings.encoder.followsObs(), loaded == QStringLiteral("match_obs"));

	// Fresh data, so the number read below cannot be the one from the row's JSON.
	OBSDataAutoRelease written = obs_data_create();
	storeSavedState(written, state);
	const QJsonObject saved = QJsonDocument::fromJson(obs_data_get_json(written))
					  .object()
					  .value(QStringLiteral("tandrel_v1"))
					  .toObject();
	QCOMPARE(saved.value(QStringLiteral("video_encoder")).toString(), loaded);
	// A missing or mistyped number reads as -1, which no row expects; with toInt()'s own fallback
	// of 0 the failure would look like a saved zero.
	QCOMPARE(saved.value(QStringLiteral("encoder")).toInt(-1), number);
	QCOMPARE(loadSavedState(written, defaults()).settings.encoder, state.settings.encoder);
}

// No widget is made here, so the test needs no display. The .moc file is included at the end
// because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSavedState)
#include "test-saved-state.moc"
