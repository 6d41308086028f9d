// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>

struct _XDisplay;

// OBS's base and output size.
struct CanvasSize {
	uint32_t width = 1280;
	uint32_t height = 720;
};

// A real libobs, started headless against the X server in $DISPLAY with the
// modules a recording needs, opened one by one from the system plug-in
// folder. One per test process; stop() shuts libobs down cleanly.
class HeadlessObs {
public:
	explicit HeadlessObs(CanvasSize size = {}) : canvas(size) {}
	~HeadlessObs() { stop(); }
	HeadlessObs(const HeadlessObs &) = delete;
	HeadlessObs &operator=(const HeadlessObs &) = delete;

	bool start(QString *error);
	void stop();

	// Log lines libobs (and the code under test) wrote since start().
	QStringList logLines() const;
	bool logContains(const QString &text) const;

private:
	bool resetVideo(QString *error);
	bool resetAudio(QString *error);
	bool loadModules(QString *error);
	void removeRemainingSources();
	static void logHandler(int level, const char *format, va_list args, void *param);

	const CanvasSize canvas;
	_XDisplay *display = nullptr;
	bool started = false;
	mutable std::mutex logLock;
	QStringList lines;
};
