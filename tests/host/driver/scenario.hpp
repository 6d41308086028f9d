// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QTimer;

// A scenario runs inside the real OBS Studio as a list of steps. Each step
// is polled on the user-interface thread until it reports done or its time
// runs out, so waits for the host and the plug-in never block the host.
// Everything the driver sees and checks goes to the findings file:
//   PASS <check>, FAIL <check>: <detail>, SAW <what>: <text>, SCREENSHOT <path>, DONE
class Scenario {
public:
	using Poll = std::function<bool()>;

	explicit Scenario(const QString &findingsPath);
	~Scenario();
	Scenario(const Scenario &) = delete;
	Scenario &operator=(const Scenario &) = delete;

	// Adds a step; `poll` runs until it returns true, for at most `timeoutMs`.
	void step(const QString &name, Poll poll, int timeoutMs = 10000);
	// Adds a step that runs once.
	void act(const QString &name, std::function<void()> action);

	void check(const QString &name, bool ok, const QString &detail = QString());
	void checkEqual(const QString &name, const QString &actual, const QString &expected);
	void saw(const QString &what, const QString &text);
	void note(const QString &line);

	// Runs the steps, then `finished` (screenshot and exit are the caller's).
	void start(std::function<void()> finished);

private:
	struct Step {
		QString name;
		Poll poll;
		int timeoutMs;
	};

	void tick();
	void write(const QString &line);

	QFile findings;
	std::vector<Step> steps;
	size_t current = 0;
	QElapsedTimer stepClock;
	QTimer *timer = nullptr;
	std::function<void()> onFinished;
};
