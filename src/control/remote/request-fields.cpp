// SPDX-License-Identifier: GPL-2.0-or-later
#include "request-fields.hpp"

#include "text/module-text.hpp"

#include <obs.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Reads a remote request's fields out of OBS data, checking each as it is read, and fills OBS data
// for replies and events. A reader passes through present(), then checks type and value; what goes
// wrong ends in fail(), which keeps the first text. From then on present() turns the readers away,
// so a caller can read several fields in a row and test failed() once. A nested object gets a
// RequestFields of its own, whose problem adopt() carries outward.
QString joinIds(const char *const *ids, size_t count)
{
	QStringList all;
	for (size_t i = 0; i < count; i++)
		all.append(QString::fromUtf8(ids[i]));
	return all.join(QStringLiteral(", "));
}

// A field name a client made up, as an error names it: a name of any length
// is taken from the request, and the answer must not carry it back whole.
QString shownFieldName(const char *name)
{
	// Counted in UTF-16 units without the ellipsis: a 70-unit name comes back as 64 units plus
	// "…", or as 63 when the unit at index 63 opens a surrogate pair.
	constexpr qsizetype longest = 64;
	const QString full = QString::fromUtf8(name);
	if (full.size() <= longest)
		return full;
	// Never half of a character that takes two UTF-16 units.
	const qsizetype kept = full.at(longest - 1).isHighSurrogate() ? longest - 1 : longest;
	return full.left(kept) + QStringLiteral("…");
}

} // namespace

void setText(obs_data_t *data, const char *name, const QString &text)
{
	obs_data_set_string(data, name, text.toUtf8().constData());
}

void setArray(obs_data_t *data, const char *name, const std::vector<OBSDataAutoRelease> &entries)
{
	OBSDataArrayAutoRelease array = obs_data_array_create();
	// The array takes its own reference to each entry, so the vector still owns and releases its
	// own.
	for (const OBSDataAutoRelease &entry : entries)
		obs_data_array_push_back(array, entry);
	obs_data_set_array(data, name, array);
}

OBSDataAutoRelease markerEntry(const RunMarker &marker)
{
	OBSDataAutoRelease entry = obs_data_create();
	setText(entry, "name", marker.name);
	setText(entry, "timecode", marker.timecode);
	obs_data_set_double(entry, "seconds", marker.seconds);
	return entry;
}

bool RequestFields::has(const char *name) const
{
	// A default set on the data does not count as a field, and null data has no fields at all.
	return data && obs_data_has_user_value(data, name);
}

void RequestFields::allowOnly(std::initializer_list<const char *> names)
{
	if (!data || failed())
		return;
	for (obs_data_item_t *item = obs_data_first(data); item; obs_data_item_next(&item)) {
		const char *name = obs_data_item_get_name(item);
		const bool known = std::any_of(names.begin(), names.end(),
					       [name](const char *allowed) { return std::strcmp(allowed, name) == 0; });
		if (!known) {
			fail(moduleText("Remote.UnknownField").arg(shownFieldName(name)));
			// obs_data_item_next() gives back the current item as it moves on; leaving the loop
			// early skips that, so it is released here, after the error has used the name the item
			// owns.
			obs_data_item_release(&item);
			return;
		}
	}
}

std::optional<QString> RequestFields::text(const char *name)
{
	if (!present(name) || !ofType(name, OBS_DATA_STRING, textKey("Remote.NotText")))
		return std::nullopt;
	const QString value = QString::fromUtf8(obs_data_get_string(data, name));
	// The limit counts UTF-16 units, not bytes: 4096 pass, 4097 are refused. An empty text is a
	// value like another, not a missing field.
	if (value.size() > maxTextLength) {
		fail(moduleText("Remote.TooLong").arg(QString::fromUtf8(name)).arg(maxTextLength));
		return std::nullopt;
	}
	return value;
}

std::optional<bool> RequestFields::flag(const char *name)
{
	if (!present(name) || !ofType(name, OBS_DATA_BOOLEAN, textKey("Remote.NotFlag")))
		return std::nullopt;
	return obs_data_get_bool(data, name);
}

std::optional<int> RequestFields::choice(const char *name, const char *const *ids, size_t count)
{
	const std::optional<QString> value = text(name);
	if (!value)
		return std::nullopt;
	for (size_t i = 0; i < count; i++) {
		// The match is exact, case included. Ids have to be plain ASCII: they are compared as
		// Latin-1 here but listed as UTF-8 in the error.
		if (*value == QLatin1String(ids[i]))
			return int(i);
	}
	fail(moduleText("Remote.NotChoice").arg(QString::fromUtf8(name), joinIds(ids, count)));
	return std::nullopt;
}

std::optional<QStringList> RequestFields::targetList(const char *name)
{
	if (!present(name) || !ofType(name, OBS_DATA_ARRAY, textKey("Remote.NotTargetList")))
		return std::nullopt;
	OBSDataArrayAutoRelease list = obs_data_get_array(data, name);
	const size_t count = obs_data_array_count(list);
	// Unlike choiceList(), an empty list is refused here, with the same complaint as a field that
	// is no list.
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
		const std::optional<QString> value = reference(entry, name, textKey("Remote.NotTargetList"));
		// One bad entry refuses the whole list; reference() has already recorded why.
		if (!value)
			return std::nullopt;
		references.append(*value);
	}
	return references;
}

std::optional<QString> RequestFields::target(const char *name)
{
	if (!present(name) || !ofType(name, OBS_DATA_OBJECT, textKey("Remote.NotTarget")))
		return std::nullopt;
	OBSDataAutoRelease entry = obs_data_get_obj(data, name);
	return reference(entry, name, textKey("Remote.NotTarget"));
}

std::optional<QString> RequestFields::reference(obs_data_t *entry, const char *name, const char *complaint)
{
	RequestFields fields(entry);
	fields.allowOnly({"uuid", "name"});
	const bool byUuid = fields.has("uuid");
	// Equal answers mean both fields or neither: {} gives false == false and is refused, {"name"}
	// alone gives false == true and passes. An unknown field skips this test, so that its more
	// exact error is the one adopted below.
	if (!fields.failed() && byUuid == fields.has("name")) {
		fail(moduleText(complaint).arg(QString::fromUtf8(name)));
		return std::nullopt;
	}
	const std::optional<QString> value = fields.text(byUuid ? "uuid" : "name");
	if (!value)
		adopt(fields);
	return value;
}

OBSDataAutoRelease RequestFields::object(const char *name)
{
	if (!present(name) || !ofType(name, OBS_DATA_OBJECT, textKey("Remote.NotObject")))
		return nullptr;
	// The caller owns this reference and must hold it while a RequestFields reads from it, as that
	// keeps only the bare pointer. Problems found inside reach this request only through adopt().
	return obs_data_get_obj(data, name);
}

// obs-websocket hands a JSON number on as OBS's data reads it: an integer,
// or a double for one written with a fraction or an exponent ("6e3").
std::optional<int> RequestFields::wholeNumber(const char *name)
{
	if (!present(name) || !ofType(name, OBS_DATA_NUMBER, textKey("Remote.NotWholeNumber")))
		return std::nullopt;
	obs_data_item_t *item = obs_data_item_byname(data, name);
	const bool isInteger = obs_data_item_numtype(item) == OBS_DATA_NUM_INT;
	const long long integer = isInteger ? obs_data_item_get_int(item) : 0;
	const double real = isInteger ? 0.0 : obs_data_item_get_double(item);
	obs_data_item_release(&item);
	constexpr int lowest = std::numeric_limits<int>::min();
	constexpr int highest = std::numeric_limits<int>::max();
	if (isInteger)
		return int(std::clamp<long long>(integer, lowest, highest));
	// 6e3 passes as 6000 and 2.5 is refused. Infinity equals its own truncation, so it needs the
	// separate finite test.
	if (!std::isfinite(real) || std::trunc(real) != real) {
		fail(moduleText("Remote.NotWholeNumber").arg(QString::fromUtf8(name)));
		return std::nullopt;
	}
	// Clamped before the cast, because converting a double outside int's range is undefined: 3e9
	// becomes 2147483647.
	return int(std::clamp<double>(real, lowest, highest));
}

std::optional<std::vector<int>> RequestFields::choiceList(const char *name, const char *key, const char *const *ids,
							  size_t count)
{
	// This complaint names both the list and its key, while ofType() fills in the field name
	// alone; hence the type check by hand below.
	const auto refuseShape = [this, name, key]() {
		fail(moduleText("Remote.NotChoiceList").arg(QString::fromUtf8(name), QString::fromUtf8(key)));
		return std::nullopt;
	};
	if (!present(name))
		return std::nullopt;
	obs_data_item_t *item = obs_data_item_byname(data, name);
	const bool isList = obs_data_item_gettype(item) == OBS_DATA_ARRAY;
	obs_data_item_release(&item);
	if (!isList)
		return refuseShape();
	OBSDataArrayAutoRelease list = obs_data_get_array(data, name);
	std::vector<int> chosen;
	for (size_t i = 0, entries = obs_data_array_count(list); i < entries; i++) {
		OBSDataAutoRelease entry = obs_data_array_item(list, i);
		RequestFields fields(entry);
		fields.allowOnly({key});
		// An entry without the key is reported as a list of the wrong shape rather than as a
		// missing field. An unknown field goes on to choice(), which returns nothing, and its own
		// error is adopted.
		if (!fields.failed() && !fields.has(key))
			return refuseShape();
		const std::optional<int> index = fields.choice(key, ids, count);
		if (!index) {
			adopt(fields);
			return std::nullopt;
		}
		chosen.push_back(*index);
	}
	return chosen;
}

void RequestFields::adopt(const RequestFields &inner)
{
	if (inner.failed())
		fail(inner.error());
}

bool RequestFields::present(const char *name)
{
	// After a first problem nothing more is looked up, so a later missing field adds no error.
	if (failed())
		return false;
	if (has(name))
		return true;
	fail(moduleText("Remote.Missing").arg(QString::fromUtf8(name)));
	return false;
}

bool RequestFields::ofType(const char *name, int type, const char *complaint)
{
	// The type is checked before any value is read, since OBS's getters answer a mismatch with a
	// default such as false or 0 instead of an error.
	obs_data_item_t *item = obs_data_item_byname(data, name);
	const bool matches = item && obs_data_item_gettype(item) == obs_data_type(type);
	obs_data_item_release(&item);
	if (!matches)
		fail(moduleText(complaint).arg(QString::fromUtf8(name)));
	return matches;
}

void RequestFields::fail(const QString &text)
{
	// failed() is judged by this text being non-empty, so an empty one would leave the request
	// counted as good.
	if (problem.isEmpty())
		problem = text;
}
