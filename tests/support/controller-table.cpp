// SPDX-License-Identifier: GPL-2.0-or-later
#include "controller-table.hpp"

// Collects libobs's log lines during a test case and prepares a loaded controller on the played
// host. The log handler is process-wide, so only one LogLines should live at a time; each line is
// stored as its level, a space and the text.
LogLines::LogLines()
{
	base_set_log_handler(&LogLines::take, this);
}

LogLines::~LogLines()
{
	base_set_log_handler(nullptr, nullptr);
}

void LogLines::take(int level, const char *format, va_list args, void *param)
{
	char text[4096];
	vsnprintf(text, sizeof(text), format, args);
	static_cast<LogLines *>(param)->lines.append(QString::number(level) + QLatin1Char(' ') +
						     QString::fromUtf8(text));
}

bool LogLines::hasWarning(const QString &text) const
{
	return std::any_of(lines.cbegin(), lines.cend(), [&text](const QString &line) {
		return line.startsWith(QString::number(LOG_WARNING) + QLatin1Char(' ')) && line.contains(text);
	});
}

Table::Table()
{
	controller.setLoaded(true);
	changeSettings([this](PluginSettings &settings) { settings.folder = folder.path(); });
}

void Table::select(const QString &uuid)
{
	controller.addTargets({uuid});
}

void Table::changeSettings(const std::function<void(PluginSettings &)> &change)
{
	// Works on a copy, so the controller sees the change only through applySettings().
	PluginSettings changed = controller.settings();
	change(changed);
	controller.applySettings(changed, SettingsChange::fromEditor());
}
