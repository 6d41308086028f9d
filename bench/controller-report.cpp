// SPDX-License-Identifier: GPL-2.0-or-later
#include "controller-report.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Turns the measured figures into one plain-text report: a preamble with the run's settings, an
// aligned table, then the raw lines. formatControllerReport joins the parts; figureRows decides
// which rows a figure gets, and row() fills one from wall and CPU times in microseconds, shown as
// milliseconds. row() and header() repeat the same layout and widths, so a column changed in one
// has to change in the other.
constexpr int nameWidth = 48;

// Pads but never cuts: text longer than `width` stays whole and pushes the rest of its row to the
// right.
QString cell(const QString &text, int width)
{
	return text.rightJustified(width, QLatin1Char(' '));
}

// NaN stands for no value and prints as a dash; 1500 microseconds print as "1.500".
QString milliseconds(double micros)
{
	return std::isnan(micros) ? QStringLiteral("-") : QString::number(micros / 1000, 'f', 3);
}

QString syscallCell(const Figure &figure, int tally)
{
	// Without a trace the tally proves nothing, and a 0 here would read as a pass free of file
	// access.
	if (!figure.syscalls.traced)
		return QStringLiteral("not counted");
	return QStringLiteral("%1 in %2").arg(figure.syscalls.tally(tally).fileSystem).arg(figure.tracedPasses);
}

// Judged on every pass: the pass runs on the user-interface thread for the
// life of OBS, so one slow pass is a stutter the user sees.
QString targetCell(double targetMs, const std::vector<double> &wall)
{
	// With no passes nothing is missed, so without this check an empty figure would read "met by
	// all".
	if (std::isnan(targetMs) || wall.empty())
		return QStringLiteral("-");
	// The target is in milliseconds, the times in microseconds: 2 ms allows up to and including
	// 2000. With 997 of 1000 passes within it the cell says "MISSED by 3".
	const auto within = std::count_if(wall.cbegin(), wall.cend(),
					  [targetMs](double micros) { return micros <= targetMs * 1000; });
	const auto missed = qsizetype(wall.size()) - within;
	return QStringLiteral("<= %1 ms: %2")
		.arg(targetMs)
		.arg(missed == 0 ? QStringLiteral("met by all") : QStringLiteral("MISSED by %1").arg(missed));
}

QString row(const QString &name, const StepTimes &times, const QString &syscalls, const QString &target)
{
	const Distribution wall = distributionOf(times.wall);
	const Distribution cpu = distributionOf(times.cpu);
	// All nine texts go into a single arg() call, so a "%1" inside a step's name is not taken for
	// a placeholder.
	return QStringLiteral("   %1 %2 %3 %4 %5 %6 %7 %8  %9\n")
		.arg(name.leftJustified(nameWidth, QLatin1Char(' ')), cell(QString::number(wall.count), 6),
		     cell(milliseconds(wall.median), 7), cell(milliseconds(wall.p90), 7),
		     cell(milliseconds(wall.max), 7), cell(milliseconds(cpu.median), 8), cell(milliseconds(cpu.max), 7),
		     cell(syscalls, 14), target);
}

QString header()
{
	return QStringLiteral("   %1 %2 %3 %4 %5 %6 %7 %8  %9\n")
		.arg(QString().leftJustified(nameWidth, QLatin1Char(' ')), cell(QStringLiteral("passes"), 6),
		     cell(QStringLiteral("median"), 7), cell(QStringLiteral("p90"), 7), cell(QStringLiteral("max"), 7),
		     cell(QStringLiteral("cpu med"), 8), cell(QStringLiteral("cpu max"), 7),
		     cell(QStringLiteral("fs calls"), 14), QStringLiteral("target"));
}

QString figureRows(int number, const Figure &figure)
{
	QString text = QStringLiteral("%1. %2\n").arg(number).arg(figure.title);
	if (!figure.error.isEmpty())
		text += QStringLiteral("   failed: %1\n").arg(figure.error);
	// Tested on the times, not on the error: a run that failed before measuring has none and gets
	// no row, while its error and notes still appear.
	if (!figure.stepTimes.wall.empty())
		text += row(figure.steps.stepName, figure.stepTimes, syscallCell(figure, stepTally),
			    targetCell(figure.targetMs, figure.stepTimes.wall));
	// The target applies to the main step alone, hence the dash.
	if (figure.steps.after && !figure.afterTimes.wall.empty())
		text += row(figure.steps.afterName, figure.afterTimes, syscallCell(figure, afterTally),
			    QStringLiteral("-"));
	// Gives the reason once per figure, under the rows that say "not counted".
	if (!figure.syscalls.traced && !figure.stepTimes.wall.empty())
		text += QStringLiteral("   file-system calls not counted: %1\n").arg(figure.syscalls.error);
	for (const QString &note : figure.notes)
		text += QStringLiteral("   %1\n").arg(note);
	return text;
}

// Every call the tracer saw, by figure and step, for the reader to judge.
QStringList syscallLines(const std::vector<Figure> &figures)
{
	QStringList lines;
	for (size_t i = 0; i < figures.size(); i++) {
		const Figure &figure = figures[i];
		for (const auto &[tally, name] :
		     {std::pair{stepTally, figure.steps.stepName}, std::pair{afterTally, figure.steps.afterName}}) {
			const SyscallTally counted = figure.syscalls.tally(tally);
			// Skips figures without a trace and steps without a name, such as the absent second
			// step of a dashboard refresh.
			if (!figure.syscalls.traced || name.isEmpty())
				continue;
			lines.append(
				QStringLiteral("figure %1, %2: %3 system calls in %4 traced passes, %5 on the file "
					       "system%6")
					.arg(i + 1)
					.arg(name)
					.arg(counted.total)
					.arg(figure.tracedPasses)
					.arg(counted.fileSystem)
					.arg(counted.calls.isEmpty()
						     ? QString()
						     : QStringLiteral(": ") +
							       counted.calls.join(QStringLiteral("; "))));
		}
	}
	return lines;
}

} // namespace

QString formatControllerReport(const ControllerOptions &options, const std::vector<Figure> &figures, bool tracerChecked,
			       const QStringList &raw)
{
	QString text =
		QStringLiteral(
			"Tandrel controller benchmark (%1): the dock's periodic pass on the user-interface "
			"thread, real headless libobs under Xvfb, %2 colour sources of 160x90 in the host (the "
			"headless host offers no scenes), dock shown; %3 timed passes per figure, one every %4 ms, "
			"then %5 traced passes\n")
			.arg(options.quick ? QStringLiteral("quick run") : QStringLiteral("full run"))
			.arg(options.sources)
			.arg(options.passes)
			.arg(options.intervalMs)
			.arg(options.tracedPasses);
	// The limits and card counts are fixed text: changing a figure's targetMs alters its table
	// cell but not this paragraph.
	text += QStringLiteral("Times in ms (wall clock; cpu: the thread's own CPU time). Targets: at most 1 ms per "
			       "controller pass, refresh excluded, 2 ms per unchanged refresh of 50 cards and 2 ms per "
			       "live-view tick of 20 live cards, on every pass. fs calls: file-system system calls "
			       "of the user-interface thread over the traced passes (strace; tracer check %1)\n\n")
			.arg(tracerChecked ? QStringLiteral("passed") : QStringLiteral("FAILED, counts unproven"));
	text += header();
	// Numbers follow the order of the vector, starting at 1, as in syscallLines, so the raw lines
	// refer to the same figures.
	for (size_t i = 0; i < figures.size(); i++)
		text += figureRows(int(i) + 1, figures[i]);
	text += QStringLiteral("\nRaw numbers\n");
	for (const QString &line : raw + syscallLines(figures))
		text += QStringLiteral("  %1\n").arg(line);
	return text;
}
