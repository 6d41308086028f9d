// SPDX-License-Identifier: GPL-2.0-or-later
#include "saved-state.hpp"

#include <obs.hpp>

#include <QDir>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr const char *saveKey = "tandrel_v1";
// Written since 1.0.1; before it, 0 meant "not chosen" for the encoder and
// the file type.
constexpr const char *recordingDefaultsKey = "recording_defaults_101";

// The type a key holds in `data`, OBS_DATA_NULL when it is missing.
obs_data_type typeOf(obs_data_t *data, const char *key)
{
	obs_data_item_t *item = obs_data_item_byname(data, key);
	if (!item)
		return OBS_DATA_NULL;
	const obs_data_type type = obs_data_item_gettype(item);
	obs_data_item_release(&item);
	return type;
}

QString readString(obs_data_t *data, const char *key, const QString &fallback)
{
	if (typeOf(data, key) != OBS_DATA_STRING)
		return fallback;
	return QString::fromUtf8(obs_data_get_string(data, key));
}

bool readBool(obs_data_t *data, const char *key, bool fallback)
{
	return typeOf(data, key) == OBS_DATA_BOOLEAN ? obs_data_get_bool(data, key) : fallback;
}

// A number brought into [low, high] as a whole number; nothing when the key
// holds no number.
std::optional<int> readClamped(obs_data_t *data, const char *key, int low, int high)
{
	obs_data_item_t *item = obs_data_item_byname(data, key);
	if (!item)
		return std::nullopt;
	std::optional<double> value;
	if (obs_data_item_gettype(item) == OBS_DATA_NUMBER)
		value = obs_data_item_numtype(item) == OBS_DATA_NUM_DOUBLE ? obs_data_item_get_double(item)
									   : double(obs_data_item_get_int(item));
	obs_data_item_release(&item);
	if (!value || std::isnan(*value))
		return std::nullopt;
	return int(std::clamp(*value, double(low), double(high)));
}

// Cut to the longest kept, never inside a character written with two UTF-16
// units (it would be saved as a replacement character), and trimmed again:
// the cut may end on a space.
QString cutOverride(const QString &pattern)
{
	QString cut = pattern.trimmed().left(maxNamingOverrideLength);
	if (!cut.isEmpty() && cut.back().isHighSurrogate())
		cut.chop(1);
	return cut.trimmed();
}

// The encoder numbers saved before encoders were saved by OBS's id; still
// written beside the id for an older Tandrel to read.
constexpr int x264Number = 1;
constexpr int nvencNumber = 2;
constexpr int matchObsNumber = 3;
constexpr const char *nvencH264Id = "obs_nvenc_h264_tex";

EncoderChoice encoderFromNumber(int number)
{
	if (number == x264Number)
		return EncoderChoice::SoftwareX264;
	if (number == nvencNumber)
		return EncoderChoice::fromName(QString::fromLatin1(nvencH264Id));
	return EncoderChoice::MatchObsRecording;
}

int encoderNumber(const EncoderChoice &choice)
{
	if (choice == EncoderChoice::SoftwareX264)
		return x264Number;
	if (choice.encoderId() == nvencH264Id)
		return nvencNumber;
	return matchObsNumber;
}

template <typename Visit> void forEachObject(obs_data_t *data, const char *key, Visit visit)
{
	if (typeOf(data, key) != OBS_DATA_ARRAY)
		return;
	OBSDataArrayAutoRelease array = obs_data_get_array(data, key);
	const size_t count = obs_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		OBSDataAutoRelease element = obs_data_array_item(array, i);
		if (element)
			visit(element.Get());
	}
}

void setString(obs_data_t *data, const char *key, const QString &value)
{
	obs_data_set_string(data, key, value.toUtf8().constData());
}

// A list of objects, one per item, each filled by `fill`.
template <typename Items, typename Fill> void storeObjects(obs_data_t *out, const char *key, Items &&items, Fill fill)
{
	OBSDataArrayAutoRelease array = obs_data_array_create();
	for (const auto &item : items) {
		OBSDataAutoRelease element = obs_data_create();
		fill(element.Get(), item);
		obs_data_array_push_back(array, element);
	}
	obs_data_set_array(out, key, array);
}

// A card's options as saved; parts that cannot be used are left out, a
// bitrate is brought into its range and the tracks cut to as many as a
// file holds. A bitrate of 0 or less is none: 0 is how the options say the
// card keeps the encoder's own rate control, never 100 kbit/s.
TargetOptions loadTargetOptions(obs_data_t *element)
{
	TargetOptions options;
	const QString encoderName = readString(element, "video_encoder", QString()).trimmed();
	if (!encoderName.isEmpty())
		options.encoder = EncoderChoice::fromName(encoderName);
	const std::optional<int> bitrate = readClamped(element, "video_bitrate", 0, maxVideoBitrate);
	if (bitrate && *bitrate > 0)
		options.videoBitrate = std::max(*bitrate, minVideoBitrate);
	forEachObject(element, "audio_tracks", [&options](obs_data_t *track) {
		const std::optional<AudioTrackChoice> choice =
			AudioTrackChoice::fromName(readString(track, "audio", QString()));
		if (choice && options.audioTracks.size() < size_t(maxAudioTracks))
			options.audioTracks.push_back(*choice);
	});
	return options;
}

void storeTargetOptions(obs_data_t *element, const TargetOptions &options)
{
	if (options.encoder)
		setString(element, "video_encoder", options.encoder->name());
	if (options.videoBitrate > 0)
		obs_data_set_int(element, "video_bitrate", options.videoBitrate);
	storeObjects(
		element, "audio_tracks", options.audioTracks,
		[](obs_data_t *track, const AudioTrackChoice &choice) { setString(track, "audio", choice.name()); });
}

PluginSettings loadSettings(obs_data_t *state, const PluginSettings &defaults)
{
	PluginSettings settings;
	settings.folder = readString(state, "folder", defaults.folder);
	settings.pattern = readString(state, "pattern", defaults.pattern);
	settings.follow = readBool(state, "follow", defaults.follow);
	settings.timeline = readBool(state, "timeline", defaults.timeline);
	settings.previews = readBool(state, "preview_video", defaults.previews);
	settings.meters = readBool(state, "preview_audio", defaults.meters);
	settings.cardSize = readClamped(state, "dashboard_size", 0, 2).value_or(defaults.cardSize);
	settings.audio = AudioMode(readClamped(state, "audio", 0, 2).value_or(int(defaults.audio)));

	// A 0 saved since 1.0.1 stays as it was saved (the list then shows
	// its first entry); before, it meant "not chosen".
	const bool chosenSince101 = readBool(state, recordingDefaultsKey, false);
	const std::optional<int> encoder = readClamped(state, "encoder", 0, 3);
	int fileType = readClamped(state, "file_type", lowestStoredFileType(), highestStoredFileType())
			       .value_or(int(defaults.fileType));
	if (!chosenSince101 && fileType == 0)
		fileType = int(defaults.fileType);
	const QString encoderName = readString(state, "video_encoder", QString()).trimmed();
	if (!encoderName.isEmpty())
		settings.encoder = EncoderChoice::fromName(encoderName);
	else if (encoder && (chosenSince101 || *encoder != 0))
		settings.encoder = encoderFromNumber(*encoder);
	else
		settings.encoder = defaults.encoder;
	settings.fileType = fileTypeFromStoredNumber(fileType).value_or(defaults.fileType);
	return settings;
}

} // namespace

SavedCollectionState loadSavedState(obs_data_t *saveData, const PluginSettings &defaults)
{
	SavedCollectionState loaded;
	OBSDataAutoRelease stored =
		typeOf(saveData, saveKey) == OBS_DATA_OBJECT ? obs_data_get_obj(saveData, saveKey) : obs_data_create();
	obs_data_t *state = stored.Get();
	loaded.settings = loadSettings(state, defaults);

	forEachObject(state, "selected", [&loaded](obs_data_t *element) {
		const QString uuid = readString(element, "uuid", QString());
		if (!uuid.isEmpty())
			loaded.selectedUuids.insert(uuid);
	});
	forEachObject(state, "names", [&loaded](obs_data_t *element) {
		const QString uuid = readString(element, "uuid", QString());
		const QString pattern = cutOverride(readString(element, "pattern", QString()));
		if (!uuid.isEmpty() && !pattern.isEmpty())
			loaded.namingOverrides.insert(uuid, pattern);
	});
	forEachObject(state, "options", [&loaded](obs_data_t *element) {
		const QString uuid = readString(element, "uuid", QString());
		const TargetOptions options = loadTargetOptions(element);
		if (!uuid.isEmpty() && !options.followsSettings())
			loaded.targetOptions.insert(uuid, options);
	});
	// Only absolute folders: recovery looks into them without asking.
	forEachObject(state, "run_folders", [&loaded](obs_data_t *element) {
		const QString folder = readString(element, "folder", QString());
		if (loaded.runFolders.size() < maxRunFolders && !folder.isEmpty() && !QDir::isRelativePath(folder) &&
		    !loaded.runFolders.contains(folder))
			loaded.runFolders.append(folder);
	});
	return loaded;
}

void storeSavedState(obs_data_t *saveData, const SavedCollectionState &state)
{
	OBSDataAutoRelease out = obs_data_create();
	const PluginSettings &settings = state.settings;
	setString(out, "folder", settings.folder);
	setString(out, "pattern", settings.pattern);
	obs_data_set_bool(out, "follow", settings.follow);
	obs_data_set_bool(out, "timeline", settings.timeline);
	obs_data_set_bool(out, "preview_video", settings.previews);
	obs_data_set_bool(out, "preview_audio", settings.meters);
	obs_data_set_int(out, "dashboard_size", settings.cardSize);
	obs_data_set_int(out, "audio", int(settings.audio));
	setString(out, "video_encoder", settings.encoder.name());
	obs_data_set_int(out, "encoder", encoderNumber(settings.encoder));
	obs_data_set_int(out, "file_type", int(settings.fileType));
	obs_data_set_bool(out, recordingDefaultsKey, true);

	storeObjects(out, "selected", state.selectedUuids,
		     [](obs_data_t *element, const QString &uuid) { setString(element, "uuid", uuid); });
	storeObjects(out, "names", state.namingOverrides.asKeyValueRange(), [](obs_data_t *element, const auto &entry) {
		setString(element, "uuid", entry.first);
		setString(element, "pattern", entry.second);
	});
	storeObjects(out, "options", state.targetOptions.asKeyValueRange(), [](obs_data_t *element, const auto &entry) {
		setString(element, "uuid", entry.first);
		storeTargetOptions(element, entry.second);
	});
	storeObjects(out, "run_folders", state.runFolders,
		     [](obs_data_t *element, const QString &folder) { setString(element, "folder", folder); });

	obs_data_set_obj(saveData, saveKey, out);
}
