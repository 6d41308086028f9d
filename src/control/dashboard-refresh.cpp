// Brings the Start button, the entries, the counters and the status line up
// to date from the members; changes no recording state.
#include "ui/dock.hpp"

#include <QLabel>
#include <QPushButton>

namespace {

QString startButtonText(bool recording, bool finishing)
{
	if (recording)
		return QStringLiteral("Stop ISO recordings");
	if (finishing)
		return QStringLiteral("Finishing files…");
	return QStringLiteral("Start ISO recordings");
}

} // namespace

void Dock::refreshDashboard()
{
	startButton->setEnabled(!finishing);
	startButton->setText(startButtonText(recording, finishing));

	syncDashboard();

	int32_t selected = 0;
	for (const DashboardItem &entry : dashboardItems) {
		if (selectedUuids.contains(entry.uuid))
			selected++;
	}
	counterLabels[0]->setText(QStringLiteral("%1 Selected").arg(selected));
	counterLabels[1]->setText(QStringLiteral("%1 Recording").arg(0));
	counterLabels[2]->setText(QStringLiteral("%1 Attention").arg(0));

	QString status;
	if (finishing)
		status = QStringLiteral("Finishing your files…");
	else if (!recording)
		status = resultText.trimmed();
	showStatus(status);
}

void Dock::showStatus(const QString &text)
{
	statusLabel->setText(text);
	statusLabel->setVisible(!text.isEmpty());
}
