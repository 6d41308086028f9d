// SPDX-License-Identifier: GPL-2.0-or-later
// The requests of control surfaces and scripts, their checks and answers,
// and the events they are sent.
#include "remote-control.hpp"

#include "recording-controller.hpp"
#include "engine/clip-recording.hpp"
#include "files/module-text.hpp"
#include "files/output-folder.hpp"

#include <obs.hpp>

#include <QDateTime>
#include <QDir>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// Far beyond any folder, pattern or name a show uses; longer text is a
// client's mistake, refused before it reaches the settings or the log.
constexpr qsizetype maxTextLength = 4096;
// The limit itself still passes: a list of 1000 targets is read, one of 1001 is refused before its
// entries are looked at.
constexpr size_t maxTargetCount = 1000;

// Stable ids: what scripts compare against, whatever language OBS shows.
constexpr std::array<const char *, 11> fileTypeIds = {
	"mkv", "mp4_fragmented", "mov_fragmented", "mp4_hybrid", "mov_hybrid", "mp4", "mov", "flv", "mpegts",
	"hls", "match_obs"};
// An id's position, here as in fileTypeIds, is the numeric value of its enum: getSettings indexes
// with the setting and setSettings casts the index back. "silent" is index 1 and so must stay
// AudioMode value 1; reordering either list without its enum changes what clients read and set.
constexpr std::array<const char *, 3> audioIds = {"scene_or_source", "silent", "obs_track_1"};

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new state. NeedsAttention leaves it by break and shares the last return with a value outside the
// enum.
const char *stateId(TargetState state)
{
	switch (state) {
	case TargetState::Selected:
		return "selected";
	case TargetState::Starting:
		return "starting";
	case TargetState::Recording:
		return "recording";
	case TargetState::NoNewVideo:
		return "no_new_video";
	case TargetState::Paused:
		return "paused";
	case TargetState::Finishing:
		return "finishing";
	case TargetState::Restarting:
		return "restarting";
	case TargetState::Waiting:
		return "waiting";
	case TargetState::Saved:
		return "saved";
	case TargetState::Stopped:
		return "stopped";
	case TargetState::NeedsAttention:
		break;
	}
	return "needs_attention";
}

// Finishing is tested first and so wins over the other answers; pausing is looked at only while
// the run records.
const char *runId(const RunState &run)
{
	if (run.isFinishing())
		return "finishing";
	if (!run.isRecording())
		return "idle";
	return run.isPaused() ? "paused" : "recording";
}

QString joinIds(const char *const *ids, size_t count)
{
	QStringList all;
	for (size_t i = 0; i < count; i++)
		all.append(QString::fromUtf8(ids[i]));
	return all.join(QStringLiteral(", "));
}

// The temporary UTF-8 buffer lives until the end of the statement, which is enough because
// obs_data copies the string.
void setText(obs_data_t *data, const char *name, const QString &text)
{
	obs_data_set_string(data, name, text.toUtf8().constData());
}

// The fields of a request, read with their checks. The first problem is
// kept, and the request is refused with it before anything is applied.
class Fields {
public:
	// The pointer is borrowed, so the request must outlive this object. Null is accepted and reads
	// as a request without fields, which setSettings relies on when it calls getSettings with no
	// request.
	explicit Fields(obs_data_t *fields) : data(fields) {}

	bool failed() const { return !problem.isEmpty(); }
	const QString &error() const { return problem; }
	// Counts values that were set, not defaults. Optional fields are tested with this before they
	// are read, because the readers below treat a missing field as a failure.
	bool has(const char *name) const { return data && obs_data_has_user_value(data, name); }

	// Refuses a field the request does not know: a misspelt one would
	// otherwise be ignored without a word.
	void allowOnly(std::initializer_list<const char *> names)
	{
		if (!data || failed())
			return;
		// The iteration holds a reference to the current item, and obs_data_item_next trades it
		// for the next one. Leaving the loop early therefore has to release the item by hand.
		for (obs_data_item_t *item = obs_data_first(data); item; obs_data_item_next(&item)) {
			const char *name = obs_data_item_get_name(item);
			const bool known = std::any_of(names.begin(), names.end(), [name](const char *allowed) {
				return std::strcmp(allowed, name) == 0;
			});
			if (!known) {
				fail(moduleText("Remote.UnknownField").arg(QString::fromUtf8(name)));
				obs_data_item_release(&item);
				return;
			}
		}
	}

	// An empty result means the field was missing, not a string or too long, and the reason is
	// then in error(). An empty string is a valid value and is returned as such.
	std::optional<QString> text(const char *name)
	{
		if (!present(name) || !ofType(name, OBS_DATA_STRING, textKey("Remote.NotText")))
			return std::nullopt;
		const QString value = QString::fromUtf8(obs_data_get_string(data, name));
		// The length is counted in UTF-16 units, not bytes: 4096 units pass and 4097 are refused,
		// however many bytes they took in the request.
		if (value.size() > maxTextLength) {
			fail(moduleText("Remote.TooLong").arg(QString::fromUtf8(name)).arg(maxTextLength));
			return std::nullopt;
		}
		return value;
	}

	// The type has to be a real boolean: the number 1 or the string "true" is refused rather than
	// converted.
	std::optional<bool> flag(const char *name)
	{
		if (!present(name) || !ofType(name, OBS_DATA_BOOLEAN, textKey("Remote.NotFlag")))
			return std::nullopt;
		return obs_data_get_bool(data, name);
	}

	// One of `ids`, by its index.
	std::optional<int> choice(const char *name, const char *const *ids, size_t count)
	{
		// text() makes the checks for presence, type and length, and has already kept the problem
		// when it returns nothing.
		const std::optional<QString> value = text(name);
		if (!value)
			return std::nullopt;
		for (size_t i = 0; i < count; i++) {
			// The comparison is exact and case-sensitive: "mkv" gives index 0, while "MKV" is
			// refused with the list of accepted ids.
			if (*value == QLatin1String(ids[i]))
				return int(i);
		}
		fail(moduleText("Remote.NotChoice").arg(QString::fromUtf8(name), joinIds(ids, count)));
		return std::nullopt;
	}

	// A list of targets, each an object with a "uuid" or a "name". (obs-websocket
	// hands a plugin only lists of objects: a list of strings arrives empty.)
	std::optional<QStringList> targetList(const char *name)
	{
		if (!present(name) || !ofType(name, OBS_DATA_ARRAY, textKey("Remote.NotTargetList")))
			return std::nullopt;
		OBSDataArrayAutoRelease list = obs_data_get_array(data, name);
		const size_t count = obs_data_array_count(list);
		// An empty list gets the same refusal as a wrong type, which also covers a list of strings
		// that arrived empty.
		if (count == 0) {
			fail(moduleText("Remote.NotTargetList").arg(QString::fromUtf8(name)));
			return std::nullopt;
		}
		if (count > maxTargetCount) {
			fail(moduleText("Remote.TooMany").arg(QString::fromUtf8(name)).arg(maxTargetCount));
			return std::nullopt;
		}
		QStringList references;
		for (size_t i = 0; i < count; i++) {
			OBSDataAutoRelease entry = obs_data_array_item(list, i);
			// Each entry is read with a Fields of its own, so its problem lands there first and
			// has to be copied into this one below.
			Fields reference(entry);
			reference.allowOnly({"uuid", "name"});
			const bool byUuid = reference.has("uuid");
			// Equal answers mean that the entry has both fields or neither, and both cases are
			// refused. With only "uuid" the comparison is true against false and the entry passes.
			// An entry that already failed on an unknown field skips this test, so that the more
			// exact complaint is the one reported.
			if (!reference.failed() && byUuid == reference.has("name")) {
				fail(moduleText("Remote.NotTargetList").arg(QString::fromUtf8(name)));
				return std::nullopt;
			}
			// After a failure in allowOnly this returns nothing without reading, and the earlier
			// problem is passed on.
			const std::optional<QString> value = reference.text(byUuid ? "uuid" : "name");
			if (!value) {
				fail(reference.error());
				return std::nullopt;
			}
			// Which of the two fields the text came from is not kept; itemsNamed tries it as a
			// uuid and then as a name.
			references.append(*value);
		}
		return references;
	}

private:
	// The gate in front of the readers. Once a problem is kept they return nothing without
	// touching the data, so a handler can read its fields in a row and test failed() once at the
	// end.
	bool present(const char *name)
	{
		if (failed())
			return false;
		if (has(name))
			return true;
		fail(moduleText("Remote.Missing").arg(QString::fromUtf8(name)));
		return false;
	}

	// The type is checked explicitly because the obs_data getters give an empty or zero value for
	// a field of another type, which could not be told from one the client sent. `complaint` is a
	// text key, looked up only when the check fails.
	bool ofType(const char *name, obs_data_type type, const char *complaint)
	{
		obs_data_item_t *item = obs_data_item_byname(data, name);
		const bool matches = item && obs_data_item_gettype(item) == type;
		obs_data_item_release(&item);
		if (!matches)
			fail(moduleText(complaint).arg(QString::fromUtf8(name)));
		return matches;
	}

	void fail(const QString &text)
	{
		// Later problems are dropped, so the client is told about the first one met.
		if (problem.isEmpty())
			problem = text;
	}

	obs_data_t *data;
	QString problem;
};

// Refusals a run in progress gives, as the dock's disabled controls do.
QString busyRefusal(const RunState &run)
{
	// An empty text means that no run stands in the way; startIso tests for exactly that.
	if (run.isRecording())
		return moduleText("Remote.Running");
	if (run.isFinishing())
		return moduleText("Remote.Finishing");
	return QString();
}

void succeed(obs_data_t *response)
{
	obs_data_set_bool(response, "ok", true);
}

void addTargetArray(obs_data_t *data, const char *name, const std::vector<OBSDataAutoRelease> &entries)
{
	// The array and the data take references of their own, so `entries` may release its own
	// afterwards.
	OBSDataArrayAutoRelease array = obs_data_array_create();
	for (const OBSDataAutoRelease &entry : entries)
		obs_data_array_push_back(array, entry);
	obs_data_set_array(data, name, array);
}

// Names the targets that matched nothing, in the text and one by one.
// The uuids of the items a request names, each by its uuid or its exact
// name; a reference that names none of them is left in `unknown`.
QStringList itemsNamed(const DashboardItems &items, const QStringList &references, QStringList *unknown)
{
	QStringList uuids;
	for (const QString &reference : references) {
		// The whole list is searched by uuid before any name is tried, so an item whose name
		// happens to equal another item's uuid cannot take its place.
		auto item = std::find_if(items.cbegin(), items.cend(),
					 [&reference](const DashboardItem &known) { return known.uuid == reference; });
		if (item == items.cend())
			item = std::find_if(items.cbegin(), items.cend(), [&reference](const DashboardItem &known) {
				return known.name == reference;
			});
		// Where several items share a name, the first in the list is taken. The result keeps the
		// order of the references, and an item named twice appears twice.
		if (item != items.cend())
			uuids.append(item->uuid);
		else
			unknown->append(reference);
	}
	return uuids;
}

// Adds an "unknown" list to the usual refusal, so that a script need not parse the translated
// text. Its entries are objects with one "target" field because an obs_data array holds objects,
// not plain strings.
void refuseUnknown(obs_data_t *response, const QString &text, const QStringList &unknown)
{
	RemoteControl::refuse(response, text.arg(unknown.join(QStringLiteral(", "))));
	OBSDataArrayAutoRelease list = obs_data_array_create();
	for (const QString &reference : unknown) {
		OBSDataAutoRelease entry = obs_data_create();
		setText(entry, "target", reference);
		obs_data_array_push_back(list, entry);
	}
	obs_data_set_array(response, "unknown", list);
}

// The caller owns the returned entry and adds its own fields to the two set here, for a status
// answer or an event.
OBSDataAutoRelease targetEntry(const QString &uuid, const QString &name)
{
	OBSDataAutoRelease entry = obs_data_create();
	setText(entry, "uuid", uuid);
	setText(entry, "name", name);
	return entry;
}

} // namespace

// The order is that of `handlers` in answer(), which finds the handler by the position of the
// name. A new request needs an entry at the same place in both.
const char *const RemoteControl::requestTypes[] = {"GetStatus",     "StartIso",    "StopIso",    "AddTargets",
						   "RemoveTargets", "GetSettings", "SetSettings"};
const size_t RemoteControl::requestTypeCount = std::size(RemoteControl::requestTypes);

// Hooks itself into the controller's callbacks. They capture `this`, so the object must stay where
// it is until the destructor has replaced them.
RemoteControl::RemoteControl(RecordingController &controller) : control(controller), controlAlive(&controller)
{
	control.runStarted = [this]() {
		announceRunStarted();
	};
	control.runFinished = [this]() {
		announceRunFinished();
	};
	control.stateShown = [this]() {
		announceStateChanges();
	};
	// Finished clips are only collected here, as copies of what the event needs;
	// announceRunFinished sends them together once the run is over.
	control.clipFinished = [this](const RecordingTarget &target) {
		FinishedClip clip{target.uuid, target.name, QDir::toNativeSeparators(target.filePath), QString(),
				  target.saved};
		if (!target.saved)
			clip.error = target.failure.isEmpty() ? target.status : target.failure;
		finishedClips.append(clip);
	};
}

RemoteControl::~RemoteControl()
{
	// Without a living controller there are no callbacks to take back, and `control` must not be
	// touched.
	if (!controlAlive)
		return;
	// The callbacks are replaced by functions that do nothing, because the controller may go on
	// calling them after this object is gone.
	control.runStarted = [] {
	};
	control.runFinished = [] {
	};
	control.stateShown = [] {
	};
	control.clipFinished = [](const RecordingTarget &) {
	};
}

void RemoteControl::refuse(obs_data_t *response, const QString &error)
{
	obs_data_set_bool(response, "ok", false);
	setText(response, "error", error);
}

// Runs the handler whose request name matches exactly, including case. The handler writes its
// result or its refusal straight into `response`.
void RemoteControl::answer(const QString &type, obs_data_t *request, obs_data_t *response)
{
	using Handler = void (RemoteControl::*)(obs_data_t *, obs_data_t *);
	static const std::array<Handler, 7> handlers = {&RemoteControl::getStatus,     &RemoteControl::startIso,
							&RemoteControl::stopIso,       &RemoteControl::addTargets,
							&RemoteControl::removeTargets, &RemoteControl::getSettings,
							&RemoteControl::setSettings};
	// This compares the counts only; two handlers in swapped order would still compile and answer
	// each other's requests.
	static_assert(handlers.size() == std::size(requestTypes));
	for (size_t i = 0; i < handlers.size(); i++) {
		if (type == QLatin1String(requestTypes[i])) {
			(this->*handlers[i])(request, response);
			return;
		}
	}
	refuse(response, moduleText("Remote.UnknownRequest").arg(type));
}

void RemoteControl::getStatus(obs_data_t *request, obs_data_t *response)
{
	Fields fields(request);
	// An empty list of names means that the request takes no fields, so any field at all is
	// refused.
	fields.allowOnly({});
	if (fields.failed())
		return refuse(response, fields.error());
	succeed(response);
	writeStatus(response);
}

// The dashboard as the dock shows it: the run's counters and one entry per card.
void RemoteControl::writeStatus(obs_data_t *response)
{
	const RunState &run = control.run;
	// Read once, so that all cards are judged at the same moment.
	const int64_t now = control.host().now();
	const FileType fileType = control.chosenFileType();
	const QString defaultPattern = run.isRecording() ? control.runPattern : control.effectiveDefaultPattern();
	// What a run started now would be named with, for cards that have no file yet. It stays empty
	// while a run records, because runContext then supplies the real values.
	NamingContext nextRun;
	if (!run.isRecording()) {
		nextRun.sceneName = control.loaded ? control.host().currentSceneName() : QString();
		nextRun.collectionName = control.loaded ? control.host().currentCollectionName() : QString();
		nextRun.startedAt = QDateTime::currentDateTime();
		// The run to come has the next number: with the counter at 4, the names show session 5.
		nextRun.sessionNumber = uint32_t(control.runCounter) + 1;
		nextRun.clipNumber = 1;
	}

	int selected = 0;
	int recording = 0;
	int attention = 0;
	std::vector<OBSDataAutoRelease> entries;
	for (const DashboardItem &item : control.dashboardEntries()) {
		const bool isSelected = control.selectedUuids.contains(item.uuid);
		selected += isSelected ? 1 : 0;
		const auto found = control.targets.find(item.uuid);
		// A card can be on the dashboard without a record, for instance before its first clip;
		// `target` is then null, and the code below allows for it.
		const RecordingTarget *target = found == control.targets.end() ? nullptr : &found->second;
		const TargetStatus status =
			deriveTargetState(target, isSelected, run.isRecording(), run.isPaused(), now);
		recording += status.state == TargetState::Recording ? 1 : 0;
		// A target without new video counts as needing attention and not as recording, so the two
		// counters do not overlap.
		attention += status.state == TargetState::NeedsAttention || status.state == TargetState::NoNewVideo;

		QString fileName;
		if (target && !target->filePath.isEmpty()) {
			fileName = displayFileName(target->filePath);
		} else {
			// A naming pattern set for this one target goes before the default.
			const QString pattern = control.namingOverrides.value(item.uuid, defaultPattern);
			NamingContext context = nextRun;
			if (run.isRecording()) {
				// The name foretold is that of the next clip: a target with 2 clips so far shows
				// clip 3, one without a record shows clip 1.
				context = control.runContext(item, target ? target->clipCount + 1 : 1);
			} else {
				context.sourceName = item.name;
				context.isScene = item.isScene;
				// A scene's clip is named after that scene, not after the scene in OBS's program
				// that nextRun was filled with.
				if (item.isScene)
					context.sceneName = item.name;
			}
			fileName = composeFileName(expandNamingPattern(pattern, context), fileType);
		}
		const ClipRecording *clip = target ? target->clipRecording.get() : nullptr;
		OBSDataAutoRelease entry = targetEntry(item.uuid, item.name);
		obs_data_set_bool(entry, "isScene", item.isScene);
		obs_data_set_string(entry, "state", stateId(status.state));
		setText(entry, "fileName", fileName);
		obs_data_set_int(entry, "elapsedSeconds",
				 clip     ? clip->writtenSeconds()
				 : target ? target->recordedSeconds
					  : 0);
		setText(entry, "status", status.detail.trimmed());
		entries.push_back(std::move(entry));
	}

	OBSDataAutoRelease runData = obs_data_create();
	obs_data_set_string(runData, "state", runId(run));
	obs_data_set_bool(runData, "tiedToObs", run.isTiedToObs());
	obs_data_set_int(runData, "number", control.runCounter);
	obs_data_set_int(runData, "selected", selected);
	obs_data_set_int(runData, "recording", recording);
	obs_data_set_int(runData, "attention", attention);
	obs_data_set_obj(response, "run", runData);
	addTargetArray(response, "targets", entries);
}

// The dock's Start, answered as its confirmation would be: "iso" is "Start
// ISO only", "both" is "Start both", which the dock offers only while OBS's
// own recording is off.
void RemoteControl::startIso(obs_data_t *request, obs_data_t *response)
{
	Fields fields(request);
	fields.allowOnly({"mode"});
	static const std::array<const char *, 2> modes = {"iso", "both"};
	// Without a "mode" the index is 0, "iso". A refused mode leaves this empty, so failed() has to
	// be tested before `mode` is dereferenced.
	const std::optional<int> mode = fields.has("mode") ? fields.choice("mode", modes.data(), modes.size()) : 0;
	if (fields.failed())
		return refuse(response, fields.error());
	if (!control.loaded)
		return refuse(response, moduleText("Remote.NotLoaded"));
	if (const QString busy = busyRefusal(control.run); !busy.isEmpty())
		return refuse(response, busy);
	// Index 1 is "both", which would start OBS's own recording as well.
	if (*mode == 1 && control.host().recordingActive())
		return refuse(response, moduleText("Remote.ObsAlreadyRecording"));
	// Both refuse with the text they put in the status line.
	if (!control.prepareStart())
		return refuse(response, control.resultText);
	control.startRecordings(*mode == 1 ? StartMode::WithObs : StartMode::IsoOnly);
	// startRecordings returns nothing here, so the run's state tells whether it began; the reason
	// it did not is in the status line's text.
	if (!control.run.isRecording())
		return refuse(response, control.resultText);
	blog(LOG_INFO, "[Tandrel] Run %d started by a remote request", control.runCounter);
	succeed(response);
	writeStatus(response);
}

void RemoteControl::stopIso(obs_data_t *request, obs_data_t *response)
{
	Fields fields(request);
	fields.allowOnly({});
	if (fields.failed())
		return refuse(response, fields.error());
	// Tested before isRecording, so a second stop sent while the files are being completed is told
	// so, rather than that nothing is recording.
	if (control.run.isFinishing())
		return refuse(response, moduleText("Remote.Finishing"));
	if (!control.run.isRecording())
		return refuse(response, moduleText("Remote.NotRecording"));
	blog(LOG_INFO, "[Tandrel] Run %d stopped by a remote request", control.runCounter);
	control.stopRecordings();
	succeed(response);
	// The status is written after the stop, so the answer can already show the run as finishing.
	writeStatus(response);
}

// Targets are named by uuid or by their exact name, never by a near match:
// a misspelt name is reported back, and nothing of the request is applied.
void RemoteControl::addTargets(obs_data_t *request, obs_data_t *response)
{
	Fields fields(request);
	fields.allowOnly({"targets"});
	// Read without asking has() first, which makes "targets" a required field. Past the failed()
	// test `references` holds at least one entry.
	const std::optional<QStringList> references = fields.targetList("targets");
	if (fields.failed())
		return refuse(response, fields.error());
	if (!control.loaded)
		return refuse(response, moduleText("Remote.NotLoaded"));
	// Brings the list up to date before the names are looked up in it.
	control.refreshAvailableItems();
	QStringList unknown;
	const QStringList uuids = itemsNamed(control.availableItems, *references, &unknown);
	if (!unknown.isEmpty())
		return refuseUnknown(response, moduleText("Remote.UnknownTargets"), unknown);
	// The set folds repeated references, such as a uuid and the name of the same item, into one.
	control.addTargets(QSet<QString>(uuids.cbegin(), uuids.cend()));
	succeed(response);
	writeStatus(response);
}

// Only what the dashboard shows can be taken off it, as with a card's
// remove button: a clip still recording is stopped and saved.
void RemoteControl::removeTargets(obs_data_t *request, obs_data_t *response)
{
	Fields fields(request);
	fields.allowOnly({"targets"});
	const std::optional<QStringList> references = fields.targetList("targets");
	if (fields.failed())
		return refuse(response, fields.error());
	if (!control.loaded)
		return refuse(response, moduleText("Remote.NotLoaded"));
	QStringList unknown;
	// Looked up on the dashboard and not in availableItems, so that a card can be taken off even
	// when its source is no longer offered.
	const QStringList uuids = itemsNamed(control.dashboardEntries(), *references, &unknown);
	if (!unknown.isEmpty())
		return refuseUnknown(response, moduleText("Remote.NotOnDashboard"), unknown);
	// The uuids were gathered beforehand, so the loop does not depend on the dashboard that
	// removeTarget changes.
	for (const QString &uuid : uuids)
		control.removeTarget(uuid);
	succeed(response);
	writeStatus(response);
}

// Also writes the answer of setSettings, which is why it has to accept a null request.
void RemoteControl::getSettings(obs_data_t *request, obs_data_t *response)
{
	Fields fields(request);
	fields.allowOnly({});
	if (fields.failed())
		return refuse(response, fields.error());
	const PluginSettings &settings = control.settings;
	succeed(response);
	setText(response, "pattern", settings.pattern);
	const auto fileType = size_t(settings.fileType);
	// A stored value beyond the list is reported as index 10, "match_obs", since at() would throw
	// for it. The audio mode falls back in the same way to index 0, "scene_or_source".
	obs_data_set_string(response, "fileType", fileTypeIds.at(fileType < fileTypeIds.size() ? fileType : 10));
	const auto audio = size_t(settings.audio);
	obs_data_set_string(response, "audio", audioIds.at(audio < audioIds.size() ? audio : 0));
	obs_data_set_bool(response, "follow", settings.follow);
	setText(response, "folder", QDir::toNativeSeparators(settings.folder));
}

// Every field is checked before any is taken; a new output folder must pass
// the check a start makes, with the same texts.
void RemoteControl::setSettings(obs_data_t *request, obs_data_t *response)
{
	Fields fields(request);
	fields.allowOnly({"pattern", "fileType", "audio", "follow", "folder"});
	// The changes are made on a copy: a refusal further down leaves the controller's settings
	// untouched, and fields that were not sent keep their present values.
	PluginSettings changed = control.settings;
	if (fields.has("pattern"))
		changed.pattern = fields.text("pattern").value_or(changed.pattern);
	// The 0 given to value_or never takes effect: an empty choice has recorded a problem, and the
	// request is refused before `changed` is used.
	if (fields.has("fileType"))
		changed.fileType =
			FileType(fields.choice("fileType", fileTypeIds.data(), fileTypeIds.size()).value_or(0));
	if (fields.has("audio"))
		changed.audio = AudioMode(fields.choice("audio", audioIds.data(), audioIds.size()).value_or(0));
	if (fields.has("follow"))
		changed.follow = fields.flag("follow").value_or(changed.follow);
	if (fields.has("folder"))
		changed.folder = fields.text("folder").value_or(changed.folder).trimmed();
	// Catches an unknown field as well as the first bad value, because the readers do nothing once
	// a problem is kept.
	if (fields.failed())
		return refuse(response, fields.error());
	if (!control.loaded)
		return refuse(response, moduleText("Remote.NotLoaded"));
	if (!control.run.isIdle())
		return refuse(response, moduleText("Remote.SettingsLocked"));
	// The folder is checked only when the request names one, so another setting can be changed
	// although the stored folder has become unusable.
	QString folderProblem;
	if (fields.has("folder") &&
	    !checkOutputFolderUsable(QDir::fromNativeSeparators(changed.folder), &folderProblem))
		return refuse(response, folderProblem);

	// A request that changes nothing is neither applied nor saved, but still gets the settings as
	// its answer.
	if (changed != control.settings) {
		control.settings = changed;
		control.refreshSettings();
		control.refreshNaming();
		control.saveWhenLoaded();
		control.updateRecordings();
	}
	// Answers with the settings now in force, where a client can see, for example, that spaces
	// around its folder were removed.
	getSettings(nullptr, response);
}

void RemoteControl::announceRunStarted()
{
	// A clip of the last run saved late belongs to neither run's list.
	finishedClips.clear();
	std::vector<OBSDataAutoRelease> entries;
	for (const DashboardItem &item : control.dashboardEntries())
		entries.push_back(targetEntry(item.uuid, item.name));
	OBSDataAutoRelease data = obs_data_create();
	// The same counter goes out with RunFinished, so a client can match the two events.
	obs_data_set_int(data, "number", control.runCounter);
	obs_data_set_bool(data, "tiedToObs", control.run.isTiedToObs());
	addTargetArray(data, "targets", entries);
	emitEvent("RunStarted", data);
}

// Every clip the run finished: each saved file where it now is, and each
// failure with the card's text and the working file to look at.
void RemoteControl::announceRunFinished()
{
	std::vector<OBSDataAutoRelease> saved;
	std::vector<OBSDataAutoRelease> failed;
	// std::as_const keeps the loop from detaching the Qt container, which would copy it if it were
	// shared.
	for (const FinishedClip &clip : std::as_const(finishedClips)) {
		OBSDataAutoRelease entry = targetEntry(clip.uuid, clip.name);
		if (clip.saved) {
			setText(entry, "path", clip.path);
			saved.push_back(std::move(entry));
		} else {
			setText(entry, "error", clip.error);
			setText(entry, "workingPath", clip.path);
			failed.push_back(std::move(entry));
		}
	}
	// Emptied once the entries are built, so that the next run does not report these clips again.
	finishedClips.clear();
	OBSDataAutoRelease data = obs_data_create();
	obs_data_set_int(data, "number", control.runCounter);
	addTargetArray(data, "saved", saved);
	addTargetArray(data, "failed", failed);
	setText(data, "summary", control.finishedRunSummary());
	emitEvent("RunFinished", data);
}

// Sends an event for each card whose state differs from the one last announced. Going from
// Starting to Recording sends one event with "starting" as the previous state; another call while
// it still records sends none, even if the status text has changed.
void RemoteControl::announceStateChanges()
{
	const RunState &run = control.run;
	const int64_t now = control.host().now();
	// Built anew on each call, so a card taken off the dashboard drops out of the memory and
	// counts as new if it comes back.
	QHash<QString, TargetState> states;
	for (const DashboardItem &item : control.dashboardEntries()) {
		const bool isSelected = control.selectedUuids.contains(item.uuid);
		const auto found = control.targets.find(item.uuid);
		const RecordingTarget *target = found == control.targets.end() ? nullptr : &found->second;
		const TargetStatus status =
			deriveTargetState(target, isSelected, run.isRecording(), run.isPaused(), now);
		states.insert(item.uuid, status.state);
		const auto before = shownStates.constFind(item.uuid);
		if (before != shownStates.cend() && *before == status.state)
			continue;
		OBSDataAutoRelease data = targetEntry(item.uuid, item.name);
		obs_data_set_string(data, "state", stateId(status.state));
		// A card new on the dashboard had no state before.
		if (before != shownStates.cend())
			obs_data_set_string(data, "previousState", stateId(*before));
		setText(data, "status", status.detail.trimmed());
		emitEvent("TargetStateChanged", data);
	}
	// Replaced only after the loop, which compares against the old states.
	shownStates = std::move(states);
}

// Runs `work` on the thread of `context` and waits for it. True means that it has run to its end;
// false means that it has not run and will not run later.
bool callOnThreadOf(QObject *context, const std::function<void()> &work, int timeoutMs)
{
	if (!context)
		return false;
	// On the right thread already, the work is called directly: waiting here for a queued call
	// would block the very event loop that has to deliver it.
	if (QThread::currentThread() == context->thread()) {
		work();
		return true;
	}
	enum class Stage { Waiting, Running, Done, Cancelled };
	struct Call {
		std::mutex lock;
		std::condition_variable changed;
		Stage stage = Stage::Waiting;
	};
	// Shared, because the queued call may be delivered after this function has given up and
	// returned; it then still needs the lock and the stage to learn that it was cancelled.
	auto call = std::make_shared<Call>();
	// `work` is only run between Waiting and Done, while this thread waits:
	// whatever it refers to outlives it.
	const bool queued = QMetaObject::invokeMethod(
		context,
		[call, &work]() {
			{
				std::lock_guard<std::mutex> hold(call->lock);
				// A cancelled call ends here, before it touches `work`, whose reference may be
				// dangling by then.
				if (call->stage != Stage::Waiting)
					return;
				call->stage = Stage::Running;
			}
			// Run without the lock, so that the waiting thread can take it when its time is up and
			// see that the work has begun.
			work();
			std::lock_guard<std::mutex> hold(call->lock);
			call->stage = Stage::Done;
			call->changed.notify_all();
		},
		Qt::QueuedConnection);
	if (!queued)
		return false;
	std::unique_lock<std::mutex> hold(call->lock);
	// The timeout limits the wait for the start, not the work itself. With 1000 ms, work that
	// begins after 900 ms and takes 500 ms still returns true, after about 1400 ms. If `context`
	// is destroyed first, Qt drops the queued call and this wait runs out.
	if (!call->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
				    [&call]() { return call->stage != Stage::Waiting; })) {
		// Set while the lock is held, so the work cannot begin between the last look at the stage
		// and the cancelling.
		call->stage = Stage::Cancelled;
		return false;
	}
	// Waits without a limit: returning while the work runs would destroy the caller's variables it
	// refers to.
	call->changed.wait(hold, [&call]() { return call->stage == Stage::Done; });
	return true;
}
