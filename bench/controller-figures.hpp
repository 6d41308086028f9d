// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "controller-options.hpp"
#include "pass-timing.hpp"

#include <QString>
#include <QStringList>

#include <vector>

class Dock;
class RecordingController;
struct obs_source;
typedef struct obs_source obs_source_t;

// Colour sources in the host, the dock's material. Owns one reference each
// and removes the sources from the host again.
class ColourSources {
public:
	ColourSources() = default;
	~ColourSources();
	ColourSources(const ColourSources &) = delete;
	ColourSources &operator=(const ColourSources &) = delete;

	bool create(int count, int width, int height, QString *error);
	QStringList uuids(int count) const;
	size_t size() const { return sources.size(); }

private:
	std::vector<obs_source_t *> sources;
};

// What every figure works with. `raw` collects the facts behind the table.
struct ControllerSetup {
	const ControllerOptions &options;
	RecordingController &controller;
	Dock &dock;
	const ColourSources &sources;
	QString folder;
	double startedAt;
	QStringList *raw;

	void progress(const QString &text) const;
	void record(const QString &line) const;
};

// Proves the tracer on a known file access: a stat, an open, a read and a
// close in the output folder. False when it did not see them; the figures'
// counts mean nothing then.
bool checkTracer(const ControllerSetup &setup);

// Figure 1: every source selected, no run.
Figure measureSelectedIdle(const ControllerSetup &setup);
// Figure 2: `options.clips` sources recording, measured once all receive video.
Figure measureRecording(const ControllerSetup &setup);
// Figure 3: the dashboard refresh alone with `cards` cards, nothing changed
// since the previous refresh.
Figure measureUnchangedRefresh(const ControllerSetup &setup, int cards);
// Figure 4: the live-view tick with `cards` cards in view, previews and
// meters on.
Figure measureLiveViewTick(const ControllerSetup &setup, int cards);
