// SPDX-License-Identifier: GPL-2.0-or-later
// A long randomised run over what a remote client can send Tandrel's
// requests: the README's examples of each request's data, mutated (values
// of every type, unknown and very long fields, lists of every length, deep
// nesting, then bytes flipped, cut and spliced), read as JSON the way OBS's
// data reads it, and answered by the controller on the played OBS with its
// run going on between. Nothing may crash (the sanitizer tree runs this
// too); every answer holds `ok`, and a non-empty `error` when it is false;
// an error echoes no more of the request than a name or path of the longest
// length taken; and a refused request changes nothing: not the settings,
// the dashboard, the cards' own options nor the run. The seed is fixed, so
// a failure repeats; TANDREL_FUZZ_SEED and TANDREL_FUZZ_ROUNDS choose
// others.
#include "controller-table.hpp"
#include "control/remote/remote-control.hpp"
#include "control/remote/request-fields.hpp"
#include "fuzz-run.hpp"

#include <obs.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iterator>
#include <random>

namespace {

// Each request with its data as the README gives it, and the fields the
// requests know.
const struct {
	const char *type;
	const char *data;
} seeds[] = {
	{"GetStatus", "{}"},
	{"StartIso", R"({"mode": "iso"})"},
	{"StartIso", R"({"mode": "both"})"},
	{"StopIso", "{}"},
	{"AddTargets", R"({"targets": [{"name": "Camera 1"}, {"uuid": "6f1c…"}]})"},
	{"AddTargets", R"({"targets": [{"name": "Cam"}, {"uuid": "u-stage"}]})"},
	{"RemoveTargets", R"({"targets": [{"name": "Camera 1"}, {"uuid": "6f1c…"}]})"},
	{"RemoveTargets", R"({"targets": [{"uuid": "u-cam"}]})"},
	{"AddMarker", R"({"name": "Goal"})"},
	{"GetSettings", "{}"},
	{"SetSettings", R"({"pattern": "{source}_{session}_{clip}", "fileType": "mkv",
	   "audio": "scene_or_source", "follow": true, "folder": "/home/me/Videos/Tandrel"})"},
	{"SetSettings", R"({"fileType": "hls", "audio": "obs_track_1", "follow": false})"},
	{"SetSettings", R"({"folder": "/home/me/Videos/Tandrel/today"})"},
	{"GetTargetOptions", R"({"target": {"name": "Camera 1"}})"},
	{"GetTargetOptions", R"({"target": {"uuid": "u-cam"}})"},
	{"SetTargetOptions", R"({"target": {"uuid": "6f1c…"},
	   "options": {"videoBitrate": 8000, "audioTracks": [{"audio": "obs_track_2"}]}})"},
	{"SetTargetOptions", R"({"target": {"name": "Cam"}, "options": {"videoEncoder": "obs_x264",
	   "videoBitrate": 6000, "audioTracks": [{"audio": "scene_or_source"}, {"audio": "obs_track_1"}]}})"},
	{"SetTargetOptions", R"({"target": {"name": "Stage"}, "options": {"videoEncoder": "default",
	   "videoBitrate": 0, "audioTracks": []}})"},
};
const char *const knownFields[] = {"mode",     "targets", "name",         "uuid",         "pattern",
				   "fileType", "audio",   "follow",       "folder",       "marker",
				   "target",   "options", "videoEncoder", "videoBitrate", "audioTracks"};

class Generator {
public:
	explicit Generator(uint64_t seed) : engine(seed) {}

	uint64_t below(uint64_t limit) { return std::uniform_int_distribution<uint64_t>(0, limit - 1)(engine); }
	bool chance(int percent) { return int(below(100)) < percent; }

	// A request type: one Tandrel registers, now and then one it does not.
	QString type()
	{
		if (chance(2))
			return QStringLiteral("StartIsoNow");
		return QString::fromLatin1(seeds[below(std::size(seeds))].type);
	}

	// The data for `type`: one of its examples, changed.
	QByteArray data(const QString &type)
	{
		std::vector<QByteArray> own;
		for (const auto &seed : seeds) {
			if (type == QLatin1String(seed.type))
				own.emplace_back(seed.data);
		}
		QByteArray json = own.empty() ? QByteArray("{}") : own[below(own.size())];
		if (chance(10))
			return json;
		QJsonObject object = QJsonDocument::fromJson(json).object();
		for (uint64_t changes = 1 + below(3); changes > 0; changes--) {
			// SetTargetOptions' options are an object of their own.
			const QJsonValue options = object.value(QStringLiteral("options"));
			if (options.isObject() && chance(50)) {
				QJsonObject inner = options.toObject();
				changeField(inner);
				object.insert(QStringLiteral("options"), inner);
			} else {
				changeField(object);
			}
		}
		json = QJsonDocument(object).toJson(QJsonDocument::Compact);
		// What QJsonDocument cannot hold: numbers past its range, escapes,
		// nesting deeper than a reader may go, text that is no JSON.
		if (chance(20))
			json = spliceRaw(json);
		if (chance(15))
			json = flipBytes(json);
		return json;
	}

private:
	void changeField(QJsonObject &object)
	{
		const QString key =
			chance(85) ? QString::fromLatin1(knownFields[below(std::size(knownFields))]) : fieldName();
		if (chance(15))
			object.remove(key);
		else
			object.insert(key, value(0));
	}

	QString fieldName()
	{
		switch (below(4)) {
		case 0:
			return QString(int(4000 + below(3000)), QLatin1Char('f'));
		case 1:
			return QString();
		case 2:
			return QStringLiteral("Targets");
		default:
			return text(20);
		}
	}

	QJsonValue value(int depth)
	{
		switch (below(depth < 3 ? 9 : 6)) {
		case 0:
			return text(40);
		case 1:
			return choiceText();
		case 2:
			return number();
		case 3:
			return QJsonValue(chance(50));
		case 4:
			return QJsonValue();
		case 5:
			return QString(int(4090 + below(12)), QLatin1Char('x'));
		case 6:
			return targetList(depth);
		case 7: {
			QJsonObject inner;
			inner.insert(chance(50) ? QStringLiteral("name") : QStringLiteral("uuid"), value(depth + 1));
			return inner;
		}
		default: {
			QJsonArray plain;
			if (chance(30))
				return trackList();
			for (uint64_t i = below(4); i > 0; i--)
				plain.append(value(depth + 1));
			return plain;
		}
		}
	}

	// Small numbers, and those at a bitrate's edges, whole or not.
	QJsonValue number()
	{
		static const double edges[] = {0, 99, 100, 6000, 6000.5, 500000, 500001, -1, 1e12};
		if (chance(50))
			return QJsonValue(edges[below(std::size(edges))]);
		return QJsonValue(double(int64_t(below(40)) - 20));
	}

	// A card's tracks around their edges: none, up to one more than a file
	// holds, entries of other shapes.
	QJsonArray trackList()
	{
		static const char *const ids[] = {"scene_or_source", "obs_track_1", "obs_track_6",
						  "obs_track_7",     "silent",      ""};
		QJsonArray list;
		for (uint64_t i = below(9); i > 0; i--) {
			QJsonObject entry;
			if (chance(90))
				entry.insert(QStringLiteral("audio"), QString::fromLatin1(ids[below(std::size(ids))]));
			if (chance(5))
				entry.insert(fieldName(), value(3));
			list.append(entry);
		}
		return list;
	}

	// A list of targets around its edges: none, one, the most taken, one
	// more, entries with both references or neither, of other types.
	QJsonArray targetList(int depth)
	{
		static const uint64_t counts[] = {
			0, 1, 2, 3, RequestFields::maxTargetCount, RequestFields::maxTargetCount + 1};
		const uint64_t count = counts[below(std::size(counts))];
		QJsonArray list;
		for (uint64_t i = 0; i < count; i++) {
			QJsonObject entry;
			const uint64_t shape = below(10);
			if (shape < 4)
				entry.insert(QStringLiteral("uuid"), chance(50) ? QStringLiteral("u-cam") : text(10));
			else if (shape < 8)
				entry.insert(QStringLiteral("name"), chance(50) ? QStringLiteral("Stage") : text(10));
			if (shape == 8) {
				entry.insert(QStringLiteral("uuid"), QStringLiteral("u-wide"));
				entry.insert(QStringLiteral("name"), QStringLiteral("Wide"));
			}
			if (chance(3))
				entry.insert(chance(50) ? QStringLiteral("name") : fieldName(), value(depth + 1));
			list.append(entry);
		}
		return list;
	}

	QString choiceText()
	{
		static const char *const choices[] = {
			"iso",     "both",        "mkv",         "mp4_fragmented",  "hls", "match_obs",
			"silent",  "obs_track_1", "MKV",         "scene_or_source", "",    " iso",
			"default", "obs_x264",    "obs_track_6", "obs_qsv11_av1"};
		return QString::fromUtf8(choices[below(std::size(choices))]);
	}

	QString text(uint64_t most)
	{
		static const QString pieces[] = {
			QStringLiteral("/"),          QStringLiteral(".."),  QStringLiteral(" "),
			QStringLiteral("{source}"),   QStringLiteral("Cam"), QStringLiteral("\u00e9"),
			QStringLiteral("\U0001F600"), QStringLiteral("\t"),  QStringLiteral("\""),
			QStringLiteral("\\"),         QStringLiteral("%1"),  QStringLiteral("\u202e")};
		QString out;
		for (uint64_t count = below(most + 1); count > 0; count--)
			out += pieces[below(std::size(pieces))];
		return out;
	}

	// Raw JSON text put in place of a value, or of the whole.
	QByteArray spliceRaw(const QByteArray &json)
	{
		// A lone surrogate's escape, which JSON readers refuse, is here
		// rather than in the texts: there it would spoil most requests.
		static const QByteArray raw[] = {
			"1e400",
			"-9223372036854775809",
			"18446744073709551616",
			"\"\\u0000\"",
			"\"\\ud800\"",
			"\"\xff\xfe\"",
			"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[{}]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
			QByteArray(3000, '[') + QByteArray(3000, ']'),
			QByteArray(3000, '{'),
			"{\"targets\": {\"name\": \"Cam\"}}",
			"[]",
			"null",
		};
		const QByteArray &piece = raw[below(std::size(raw))];
		const qsizetype colon = json.indexOf(':', qsizetype(below(uint64_t(json.size()) + 1)));
		if (colon < 0)
			return chance(50) ? piece : json + piece;
		const qsizetype end = json.indexOf(',', colon);
		return json.left(colon + 1) + piece + (end < 0 ? QByteArray("}") : json.mid(end));
	}

	QByteArray flipBytes(QByteArray json)
	{
		for (uint64_t flips = 1 + below(4); flips > 0 && !json.isEmpty(); flips--) {
			const qsizetype at = qsizetype(below(uint64_t(json.size())));
			switch (below(3)) {
			case 0:
				json[at] = char(below(256));
				break;
			case 1:
				json.remove(at, qsizetype(below(8)));
				break;
			default:
				json.insert(at, json.mid(qsizetype(below(uint64_t(json.size()))), 6));
				break;
			}
		}
		return json;
	}

	std::mt19937_64 engine;
};

QJsonObject toJson(obs_data_t *data)
{
	return QJsonDocument::fromJson(QByteArray(obs_data_get_json(data))).object();
}

// What a refused request must leave as it was.
QJsonObject stateOf(RemoteRequests &remote)
{
	OBSDataAutoRelease status = obs_data_create();
	OBSDataAutoRelease settings = obs_data_create();
	remote.answer(QStringLiteral("GetStatus"), nullptr, status);
	remote.answer(QStringLiteral("GetSettings"), nullptr, settings);
	QJsonObject state;
	state.insert(QStringLiteral("status"), toJson(status));
	state.insert(QStringLiteral("settings"), toJson(settings));
	for (const QString &uuid : {camUuid, stageUuid, wideUuid}) {
		OBSDataAutoRelease target = obs_data_create_from_json(
			QStringLiteral(R"({"target": {"uuid": "%1"}})").arg(uuid).toUtf8().constData());
		OBSDataAutoRelease options = obs_data_create();
		remote.answer(QStringLiteral("GetTargetOptions"), target, options);
		state.insert(uuid, toJson(options));
	}
	return state;
}

// A folder the request names is kept inside the played OBS's own folder:
// a new one is made by the check a start makes, and a fuzzer must not make
// folders all over the machine. Its name keeps the request's characters and
// length, so that names too long and of every kind still reach the check.
void keepFolderInside(obs_data_t *request, const QString &inside)
{
	if (!request || !obs_data_has_user_value(request, "folder"))
		return;
	obs_data_item_t *item = obs_data_item_byname(request, "folder");
	const bool isText = obs_data_item_gettype(item) == OBS_DATA_STRING;
	obs_data_item_release(&item);
	if (!isText)
		return;
	QString name = QString::fromUtf8(obs_data_get_string(request, "folder"));
	name.replace(QLatin1Char('/'), QLatin1Char('_'));
	if (name.startsWith(QLatin1Char('.')))
		name.prepend(QLatin1Char('_'));
	obs_data_set_string(request, "folder", (inside + QLatin1Char('/') + name).toUtf8().constData());
}

// Why the answer is unsound, or nothing when it is sound.
QString fault(const QJsonObject &answer, const QJsonObject &before, const QJsonObject &after)
{
	if (!answer.value(QStringLiteral("ok")).isBool())
		return QStringLiteral("no \"ok\" in the answer");
	const QString error = answer.value(QStringLiteral("error")).toString();
	if (answer.value(QStringLiteral("ok")).toBool())
		return error.isEmpty() ? QString() : QStringLiteral("an error in an answer that is ok");
	if (error.isEmpty())
		return QStringLiteral("a refusal without an error");
	// A refusal names what it refused: each target that matched nothing
	// and at most one field or name, none longer than the longest taken.
	const qsizetype echoed = answer.value(QStringLiteral("unknown")).toArray().size();
	const qsizetype limit = (echoed + 1) * (RequestFields::maxTextLength + 2) + 512;
	if (error.size() > limit)
		return QStringLiteral("an error of %1 characters").arg(error.size());
	if (before != after)
		return QStringLiteral("a refused request changed the state");
	return QString();
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	const uint64_t seed = environmentNumber("TANDREL_FUZZ_SEED", 20261217);
	const uint64_t rounds = environmentNumber("TANDREL_FUZZ_ROUNDS", 10000);
	// obs_data's reader warns about every text that is no JSON.
	base_set_log_handler([](int, const char *, va_list, void *) {}, nullptr);

	Table table;
	table.select(camUuid);
	RemoteRequests remote(table.controller);
	Generator generate(seed);
	uint64_t accepted = 0;
	for (uint64_t round = 0; round < rounds; round++) {
		const QString type = generate.type();
		const QByteArray json = generate.data(type);
		OBSDataAutoRelease request = obs_data_create_from_json(json.constData());
		keepFolderInside(request, table.folder.path());
		const QJsonObject before = stateOf(remote);
		OBSDataAutoRelease response = obs_data_create();
		remote.answer(type, request, response);
		const QJsonObject answer = toJson(response);
		const QString problem = fault(answer, before, stateOf(remote));
		if (!problem.isEmpty()) {
			std::fprintf(stderr, "FAIL round %llu (seed %llu): %s\nrequest %s: %s\nanswer: %s\n",
				     static_cast<unsigned long long>(round), static_cast<unsigned long long>(seed),
				     problem.toUtf8().constData(), type.toUtf8().constData(),
				     json.left(2000).constData(),
				     QJsonDocument(answer).toJson(QJsonDocument::Compact).left(2000).constData());
			return 1;
		}
		accepted += answer.value(QStringLiteral("ok")).toBool() ? 1 : 0;
		// The run moves on between requests: its clips finish, and the
		// next requests meet it idle, recording and finishing; now and
		// then the dock's Stop ends it, as a run mostly idles.
		if (generate.chance(20))
			table.controller.stop();
		table.passAfter(int64_t(generate.below(3000)));
	}
	std::printf("fuzz-remote-requests: %llu requests with seed %llu (%llu carried out), every answer sound\n",
		    static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(seed),
		    static_cast<unsigned long long>(accepted));
	return 0;
}
