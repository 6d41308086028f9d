// SPDX-License-Identifier: GPL-2.0-or-later
#include "scenario.hpp"

#include <QTimer>

#include <obs-module.h>

// Runs a queue of named steps from a 50 ms timer and writes what they find to one file, emptied on
// opening. step() and act() fill the queue, start() arms the timer, and tick() polls the current
// step, while check() and its siblings pass their lines through write(). A step that times out
// ends the queue, yet the finishing callback and DONE still follow.
Scenario::Scenario(const QString &findingsPath) : findings(findingsPath)
{
	if (!findings.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
		blog(LOG_ERROR, "[Tandrel test driver] cannot write %s", findingsPath.toUtf8().constData());
}

Scenario::~Scenario()
{
	delete timer;
}

void Scenario::step(const QString &name, Poll poll, int timeoutMs)
{
	steps.push_back({name, std::move(poll), timeoutMs});
}

void Scenario::act(const QString &name, std::function<void()> action)
{
	step(name, [action]() {
		action();
		return true;
	});
}

void Scenario::check(const QString &name, bool ok, const QString &detail)
{
	write(ok ? QStringLiteral("PASS %1").arg(name) : QStringLiteral("FAIL %1: %2").arg(name, detail));
}

void Scenario::checkEqual(const QString &name, const QString &actual, const QString &expected)
{
	check(name, actual == expected, QStringLiteral("saw \"%1\", expected \"%2\"").arg(actual, expected));
}

void Scenario::saw(const QString &what, const QString &text)
{
	write(QStringLiteral("SAW %1: %2").arg(what, text));
}

void Scenario::note(const QString &line)
{
	write(line);
}

void Scenario::start(std::function<void()> finished)
{
	onFinished = std::move(finished);
	timer = new QTimer();
	timer->setInterval(50);
	QObject::connect(timer, &QTimer::timeout, [this]() { tick(); });
	stepClock.start();
	timer->start();
}

void Scenario::tick()
{
	while (current < steps.size()) {
		// A poll must not add steps: a growing vector can move this entry while its function runs.
		Step &now = steps[current];
		if (now.poll()) {
			current++;
			stepClock.restart();
			continue;
		}
		if (stepClock.elapsed() > now.timeoutMs) {
			check(now.name, false, QStringLiteral("timed out after %1 ms").arg(now.timeoutMs));
			current = steps.size();
			break;
		}
		return;
	}
	timer->stop();
	if (onFinished)
		onFinished();
	write(QStringLiteral("DONE"));
}

void Scenario::write(const QString &line)
{
	findings.write(line.toUtf8() + '\n');
	// Flushed line by line, so findings survive when a scenario kills the process right after
	// writing.
	findings.flush();
}
