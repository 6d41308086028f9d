// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/run-report.hpp"

#include <obs.hpp>

#include <QString>
#include <QStringList>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

// The fields of a remote request, read with their checks. The first problem
// is kept, and the request is refused with it before anything is applied:
// data of the wrong type, unknown fields, names or paths longer than
// `maxTextLength`, values out of range.
class RequestFields {
public:
	// Far beyond any folder, pattern or name a show uses; longer text is a
	// client's mistake, refused before it reaches the settings or the log.
	static constexpr qsizetype maxTextLength = 4096;
	static constexpr size_t maxTargetCount = 1000;

	explicit RequestFields(obs_data_t *fields) : data(fields) {}

	bool failed() const { return !problem.isEmpty(); }
	const QString &error() const { return problem; }
	bool has(const char *name) const;

	// Refuses a field the request does not know: a misspelt one would
	// otherwise be ignored without a word.
	void allowOnly(std::initializer_list<const char *> names);
	std::optional<QString> text(const char *name);
	std::optional<bool> flag(const char *name);
	// One of `ids`, by its index.
	std::optional<int> choice(const char *name, const char *const *ids, size_t count);
	// A list of targets, each an object with a "uuid" or a "name".
	// (obs-websocket hands a plugin only lists of objects: a list of strings
	// arrives empty.)
	std::optional<QStringList> targetList(const char *name);
	// One target, an object with a "uuid" or a "name".
	std::optional<QString> target(const char *name);
	// An object whose own fields the caller reads with a RequestFields of
	// their own; null when it is missing or no object.
	OBSDataAutoRelease object(const char *name);
	// A whole number. One beyond an int's range comes back as the int's
	// nearest limit, outside every range a request takes, so that the
	// range check refuses it with its own text.
	std::optional<int> wholeNumber(const char *name);
	// A list of objects, each with the one field `key` holding one of
	// `ids`: their indexes, in the list's order. The list may be empty
	// (which is also what a list of plain strings arrives as).
	std::optional<std::vector<int>> choiceList(const char *name, const char *key, const char *const *ids,
						   size_t count);
	// Takes the first problem of a nested object's fields as this
	// request's.
	void adopt(const RequestFields &inner);

private:
	// The uuid or the name that `entry` holds, one of them only;
	// `complaint` is the text for an entry of another shape.
	std::optional<QString> reference(obs_data_t *entry, const char *name, const char *complaint);
	bool present(const char *name);
	bool ofType(const char *name, int type, const char *complaint);
	void fail(const QString &text);

	obs_data_t *data;
	QString problem;
};

// The fields of a reply or an event: a text, and a list of objects.
void setText(obs_data_t *data, const char *name, const QString &text);
void setArray(obs_data_t *data, const char *name, const std::vector<OBSDataAutoRelease> &entries);
// A marker as a reply and the events give it: name, timecode and seconds.
OBSDataAutoRelease markerEntry(const RunMarker &marker);
