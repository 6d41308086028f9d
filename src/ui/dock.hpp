// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/dashboard-item.hpp"
#include "control/free-space.hpp"
#include "control/plugin-settings.hpp"
#include "control/recording-target.hpp"
#include "control/run-state.hpp"
#include "files/naming-pattern.hpp"
#include "indicators/mixer-meter.hpp"
#include "settings-dialog.hpp"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <cstdint>
#include <map>

class ElidedLabel;
class QDialog;
class RecordingCard;
struct DashboardCounters;
class QLabel;
class QListView;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class ToolDialog;
struct obs_data;
typedef struct obs_data obs_data_t;

// The plug-in's one long-lived object: the dock in the host window and, at
// the same time, the controller of every recording. Its operations live in
// files by concern under src/control and src/ui.
class Dock : public QWidget {
public:
	explicit Dock(QWidget *parent = nullptr);
	~Dock() override;
	Dock(const Dock &) = delete;
	Dock &operator=(const Dock &) = delete;

	// Items offered by the host (dock-items.cpp).
	void refreshAvailableItems();
	bool hasSelectedItems() const;

	// Finalisation (finish-recordings.cpp).
	bool finishStoppedRecordings(bool withTimeout);
	QString finishedRunSummary() const;

	// Controller (controller.cpp).
	bool checkOutputFolder();
	void updateRecordings();
	bool controllerPass();
	void stopRecordings();
	void shutdownRecordings(ShutdownReason reason);
	void moveClipsToBackground(bool fromEarlierRun);
	void releaseBackgroundSources();
	void stopTarget(RecordingTarget &target, int64_t now);
	void addTargets(const QSet<QString> &uuids);
	void removeTarget(const QString &uuid);

	// Start and stop commands (commands.cpp).
	void requestStart();
	void startRecordings(StartMode mode);

	// The picker page (picker.cpp) and the naming-override page
	// (naming-override.cpp).
	void openPicker();
	void openNamingOverride(const QString &uuid);

	// Dashboard (dashboard-refresh.cpp, dock-dashboard.cpp).
	void refreshDashboard();
	void syncDashboard();
	void refreshNamingPreview();

	// Marks in the host's scene and source lists (dock-badges.cpp).
	void refreshListBadges();

	// Pages over the dashboard (dock-pages.cpp).
	QVBoxLayout *openPage(const QString &name);
	void closePage();
	QScrollArea *currentPage() const { return openedPage; }

	// Host events (host-events.cpp).
	void handleFrontendEvent(int event);
	void setLoaded(bool isLoaded);
	void endRunForHost(ShutdownReason reason);
	void dismissStartConfirmation();
	void followObsStart();
	void followObsPause(bool pause);
	void stopLiveFeeds();
	void liveViewTick();
	void stopMeterTaps();

	// Scene-collection save data (persistence.cpp).
	void saveTo(obs_data_t *saveData) const;
	void loadFrom(obs_data_t *saveData);

	// Takes left by an OBS that ended unexpectedly (take-recovery-hook.cpp).
	void recoverUnfinishedTakes();
	void rememberRunFolder();

	// Settings (dock-settings.cpp).
	void saveWhenLoaded();
	void chooseOutputFolder();
	void openOutputFolder();
	void refreshEncoderChoices();
	PluginSettings currentSettings() const;
	PluginSettings defaultSettings() const;
	void applySettings(const PluginSettings &chosen);
	void applyDashboardSize();
	void applyCardVisibility();
	QString effectiveDefaultPattern() const;
	FileType chosenFileType() const;
	QString previewFileName(const DashboardItem &item, const QString &pattern, uint32_t clipNumber) const;
	QString previewFileName(const DashboardItem &item, const QString &pattern, uint32_t clipNumber,
				FileType fileType) const;
	QString nextClipFileName(const DashboardItem &item, const QString &pattern, uint32_t clipNumber,
				 FileType fileType) const;
	const SettingsControls &settingsControls() const { return settings; }

	const QIcon &recordingIcon() const { return recordIcon; }
	const QIcon &pausingIcon() const { return pausedIcon; }

	// Data model.
	DashboardItems availableItems;
	QSet<QString> selectedUuids;
	QHash<QString, QString> namingOverrides;
	RecordingTargets targets;
	// Clips still finishing or watched that the dashboard no longer shows.
	std::vector<RecordingTarget> backgroundTargets;
	DashboardItems dashboardItems;
	// One card per dashboard entry; the cards belong to the dashboard widget.
	QHash<QString, RecordingCard *> cards;
	uint32_t generation = 0;

	// Run state.
	bool loaded = false;
	RunState run;
	bool outputFolderVerified = false;
	int32_t runCounter = 0;
	uint32_t savedCount = 0;
	uint32_t notWrittenCount = 0;
	uint32_t unlistedAttentionCount = 0;
	// What the run's finished clips handed their writers; the running ones
	// add their own count (free-space rate).
	uint64_t runSentBytes = 0;
	FreeSpaceWatch freeSpace;
	int32_t encoderChoice = 3;
	QString outputFolder;
	// The output folders of the last runs, newest first.
	QStringList runFolders;
	QString runPattern;
	QString resultText;
	QString runSceneName;
	QString runCollectionName;
	QDateTime runStartedAt;
	QString exampleSceneName;
	QString exampleCollectionName;
	QDateTime exampleTime;
	QDialog *startConfirmation = nullptr;

	// How the dock asks the host to save the scene collection; tests count it.
	std::function<void()> requestHostSave;
	// The host's scenes and video sources, sorted (listAvailableItems), and
	// whether its main recording is active; tests play the host through these.
	std::function<DashboardItems()> listHostItems;
	std::function<bool()> hostRecordingActive;
	// The host's main window, where its scene and source lists live.
	std::function<QWidget *()> hostMainWindow;

private:
	void buildHeader(QVBoxLayout *main);
	void buildSummary(QVBoxLayout *main);
	void buildPages(QVBoxLayout *main);
	void connectSettings();
	void buildBottom(QVBoxLayout *main);
	void startTimers();
	void onStartClicked();
	void openStartConfirmation(bool obsRecording);
	void onConfirmationFinished(QDialog *dialog, int result);
	bool endFinishing();
	void watchRunningClips(int64_t now);
	bool startDueTargets(int64_t now);
	void startTarget(const DashboardItem &item, RecordingTarget &target, int64_t now);
	static void copyItem(const DashboardItem &item, RecordingTarget &target);
	NamingContext runContext(const DashboardItem &item, int32_t clipNumber) const;
	AudioMode chosenAudioMode() const;
	EncoderChoice chosenEncoder() const;
	void showStatus(const QString &text);
	void showFreeSpace();
	void watchFreeSpace(int64_t now);
	void applyEditableSettings();
	QString statusLine(const QString &notes) const;
	void forgetCollectionState();
	void recordSaved(RecordingTarget &target);
	void recordFailure(RecordingTarget &target, const QString &failure, bool stillRunning);
	bool finishTarget(RecordingTarget &target, bool withTimeout, int64_t now);
	void watchLateClip(RecordingTarget &target, int64_t now);
	static void logUnsavedClip(const RecordingTarget &target);
	void showSettings();
	DashboardItems dashboardEntries() const;
	void dropCard(const QString &uuid);
	void addCard(const DashboardItem &item, int position);
	void refreshCard(const DashboardItem &entry, const QString &defaultPattern, FileType fileType, int64_t now,
			 DashboardCounters &counters);
	DashboardItem exampleItem() const;
	void refreshSceneListIcons(const QSet<QString> &recordedSceneNames);

	QIcon recordIcon;
	QIcon pausedIcon;

	// The host's lists, found again only once the host has destroyed them;
	// the flags make one more visit after a run to take the marks away.
	QPointer<QListView> sourceTreeView;
	QPointer<QListWidget> sceneTreeWidget;
	bool sourceBadgesShown = false;
	bool sceneIconsShown = false;

	QPushButton *addButton = nullptr;
	ElidedLabel *defaultNamingLabel = nullptr;
	std::array<QLabel *, 3> counterLabels = {};
	QStackedWidget *pageStack = nullptr;
	QWidget *dashboardPage = nullptr;
	QVBoxLayout *dashboardLayout = nullptr;
	QLabel *emptyLabel = nullptr;
	QScrollArea *openedPage = nullptr;
	QPushButton *startButton = nullptr;
	QPushButton *settingsButton = nullptr;
	QLabel *statusLabel = nullptr;
	QLabel *freeSpaceLabel = nullptr;
	SettingsControls settings;
	QTimer *updateTimer = nullptr;
	QTimer *liveViewTimer = nullptr;
	QScrollArea *dashboardScroll = nullptr;

	// The live-view tick's own state (dock-live-view.cpp).
	int64_t nextPreviewTime = 0;
	int64_t nextStyleTime = 0;
	QPointer<QWidget> hostMeter;
	MeterStyle meterStyle;
};
