// Brings the Start button, the entries, the counters and the status line up
// to date from the members; changes no recording state.
#include "ui/dock.hpp"

#include "control/target-state.hpp"
#include "engine/clip-recording.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

struct Counters {
	int32_t selected = 0;
	int32_t recording = 0;
	int32_t waiting = 0;
	int32_t noVideo = 0;
	int32_t attention = 0;
	uint64_t skipped = 0;
};

QString startButtonText(bool recording, bool finishing)
{
	if (recording)
		return QStringLiteral("Stop ISO recordings");
	if (finishing)
		return QStringLiteral("Finishing files…");
	return QStringLiteral("Start ISO recordings");
}

void count(const QString &state, Counters &counters)
{
	if (state == QStringLiteral("No new video"))
		counters.noVideo++;
	else if (state == QStringLiteral("Recording"))
		counters.recording++;
	else if (state == QStringLiteral("Needs attention"))
		counters.attention++;
	else if (state == QStringLiteral("Starting") || state == QStringLiteral("Restarting") ||
		 state == QStringLiteral("Waiting"))
		counters.waiting++;
}

QString frames(uint64_t count)
{
	return count == 1 ? QStringLiteral("frame") : QStringLiteral("frames");
}

QString notesFor(const Counters &counters)
{
	QString notes;
	if (counters.waiting != 0)
		notes += QStringLiteral(" %1 waiting for video.").arg(counters.waiting);
	if (counters.noVideo != 0)
		notes += QStringLiteral(" %1 with no new video.").arg(counters.noVideo);
	if (counters.attention == 1)
		notes += QStringLiteral(" One recording needs attention.");
	else if (counters.attention != 0)
		notes += QStringLiteral(" %1 recordings need attention.").arg(counters.attention);
	if (counters.skipped != 0)
		notes += QStringLiteral(" %1 video %2 skipped during encoding.")
				 .arg(counters.skipped)
				 .arg(frames(counters.skipped));
	return notes;
}

} // namespace

void Dock::applyEditableSettings()
{
	const bool editable = !recording && !finishing;
	for (QWidget *control :
	     std::initializer_list<QWidget *>{settings.folder, settings.pattern, settings.namingTools, settings.browse,
					      settings.audio, settings.encoder, settings.fileType, settings.follow})
		control->setEnabled(editable);
}

void Dock::refreshDashboard()
{
	applyEditableSettings();
	startButton->setEnabled(!finishing);
	startButton->setText(startButtonText(recording, finishing));
	const int64_t now = monotonicNow();
	syncDashboard();

	Counters counters;
	for (const DashboardItem &entry : dashboardItems) {
		const bool selected = selectedUuids.contains(entry.uuid);
		if (selected)
			counters.selected++;
		const auto found = targets.find(entry.uuid);
		if (found == targets.end())
			continue;
		const RecordingTarget &target = found->second;
		counters.skipped +=
			target.skippedFrames + (target.clipRecording ? target.clipRecording->canvasSkippedFrames() : 0);
		count(deriveTargetState(&target, selected, recording, paused, now).state, counters);
	}
	counterLabels[0]->setText(QStringLiteral("%1 Selected").arg(counters.selected));
	counterLabels[1]->setText(QStringLiteral("%1 Recording").arg(counters.recording));
	counterLabels[2]->setText(QStringLiteral("%1 Attention").arg(counters.attention + counters.noVideo));
	showStatus(statusLine(notesFor(counters)));
}

QString Dock::statusLine(const QString &notes) const
{
	if (finishing)
		return QStringLiteral("Finishing your files…");
	if (!recording)
		return (resultText + notes).trimmed();
	const QString lead = paused            ? QStringLiteral("Paused with OBS.")
			     : savedCount != 0 ? QStringLiteral("%1 saved.").arg(savedCount)
					       : QString();
	return (lead + notes).trimmed();
}

void Dock::showStatus(const QString &text)
{
	statusLabel->setText(text);
	statusLabel->setVisible(!text.isEmpty());
}
