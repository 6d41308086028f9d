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

private:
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
