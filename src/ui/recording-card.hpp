// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/dashboard-item.hpp"
#include "control/plugin-settings.hpp"
#include "control/target-state.hpp"
#include "engine/audio-feeds.hpp"

#include <QFrame>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ClipRecording;
class ElidedLabel;
class MixerMeter;
class PreviewCapture;
struct MeterStyle;
class QBoxLayout;
class QHBoxLayout;
class QImage;
class QLabel;
class QToolButton;
class QVBoxLayout;

// What a card shows of its target at one refresh, in the user's words.
struct CardContent {
	TargetState state = TargetState::Selected;
	QString fileName;
	// The file's full path for the tooltip; empty before the first clip.
	QString filePath;
	QString detail;
	QString patternLine;
	// Empty unless the next clip will be named by another pattern.
	QString nextPatternLine;
	int64_t elapsedSeconds = 0;
	// False for a card kept only while its clip finishes.
	bool onDashboard = true;
};

// What the card's buttons run: "Rename…", "Recording options…" and "×".
// The card's button connections own them; an empty one does nothing.
struct CardActions {
	std::function<void()> rename;
	std::function<void()> options;
	std::function<void()> remove;
};

// The dashboard's view of one scene or source: its status pill, preview,
// audio meter, file name, recorded time and naming pattern, with buttons to
// remove it, to rename its next clip and to set its own recording options.
class RecordingCard : public QFrame {
public:
	RecordingCard(const DashboardItem &item, CardActions actions, QWidget *parent = nullptr);
	~RecordingCard() override;

	const QString &uuid() const { return itemUuid; }
	QLabel *statusPill() const { return pill; }
	QLabel *previewLabel() const { return preview; }
	MixerMeter *audioMeter() const { return meter; }

	// Dashboard size: 0 Compact, 1 Standard, anything else Large.
	void applyCardSize(int index);
	// Puts the preview beside the meter when both fit, else above it, and
	// the file's buttons beside its name when the name keeps room, else
	// under it.
	void updateCardLayout();
	void updateCard(const CardContent &content);
	// The card's own recording options as one line of the file name's
	// tooltip; empty when it follows the settings.
	void showOwnOptions(const QString &line);
	// "12 frames skipped" once its encoder skipped any (empty hides it), in
	// the attention colour when that is many.
	void showSkippedFrames(const QString &text, bool attention);
	// Shows or hides the preview and the audio area from the settings'
	// "Video previews" and "Audio meters", stopping the feeds switched off.
	void applyVisibility(bool previews, bool meters);

	// Shows a captured frame in the preview's 16:9 box.
	void showPreviewFrame(const QImage &frame);
	void stopPreviewFeed();
	void stopAudioFeed();

	// The live views, fed by the dock's live-view tick (card-feeds.cpp).
	// `recording` is the target's running clip, or null.
	void updateCardPreview(ClipRecording *recording, bool live);
	void updateCardAudio(ClipRecording *recording, AudioMode audioMode, bool live, bool paused, int channels,
			     double decayRate, const MeterStyle &meterStyle);

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	QHBoxLayout *buildTitleRow(const DashboardItem &item, std::function<void()> removeAction);
	QWidget *buildBody();
	QWidget *buildAudioArea();
	QBoxLayout *buildFileRow(const DashboardItem &item, std::function<void()> renameAction,
				 std::function<void()> optionsAction);
	QHBoxLayout *buildInfoRow(const DashboardItem &item);
	void updateStatusPill(TargetState state);
	void updateFileName(const QString &fileName, const QString &filePath, const QString &patternLine);
	void updateFileToolTip();

	QString itemUuid;
	std::optional<TargetState> lastState;
	bool lastDark = false;
	bool meterActive = false;
	AudioMode feedAudioMode = AudioMode::Silent;
	std::unique_ptr<PreviewCapture> previewCapture;
	OwnedCardAudioFeed meterFeed;
	int64_t feedRefreshDue = 0;

	QVBoxLayout *cardLayout = nullptr;
	QLabel *pill = nullptr;
	QToolButton *removeButton = nullptr;
	QWidget *body = nullptr;
	QBoxLayout *bodyLayout = nullptr;
	QLabel *preview = nullptr;
	QWidget *audioArea = nullptr;
	QLabel *audioStatus = nullptr;
	MixerMeter *meter = nullptr;
	QBoxLayout *fileRow = nullptr;
	QHBoxLayout *fileButtons = nullptr;
	ElidedLabel *fileNameLabel = nullptr;
	// What the file name's tooltip is made of.
	QString fileWhere;
	QString filePatternLine;
	QString ownOptionsLine;
	QLabel *durationLabel = nullptr;
	ElidedLabel *patternLabel = nullptr;
	ElidedLabel *nextPatternLabel = nullptr;
	QLabel *attentionLabel = nullptr;
	QLabel *skippedFramesLabel = nullptr;
	bool skippedFramesStyled = false;
};
