// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/recording-controller.hpp"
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
class QHideEvent;
class QShowEvent;
class RecordingCard;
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

// The plug-in's dock in the host window: a view of the recording
// controller, which outlives it. It builds the widgets, sends the user's
// commands to the controller and renders each dashboard snapshot the
// controller publishes. Its operations live in files by concern under
// src/ui and src/indicators.
class Dock : public QWidget {
public:
	explicit Dock(RecordingController &controller, QWidget *parent = nullptr);
	~Dock() override;
	Dock(const Dock &) = delete;
	Dock &operator=(const Dock &) = delete;

	// The Start button and its confirmation (dock-start.cpp).
	void requestStart();

	// The picker page (picker.cpp), the naming-override page
	// (naming-override.cpp) and a card's recording options page
	// (recording-options.cpp).
	void openPicker();
	void openNamingOverride(const QString &uuid);
	void openRecordingOptions(const QString &uuid);

	// Dashboard (dock-refresh.cpp, dock-dashboard.cpp).
	void renderDashboard(const DashboardSnapshot &snapshot);
	void refreshNamingPreview();
	const DashboardItems &shownItems() const { return dashboardItems; }

	// Marks in the host's scene and source lists (dock-badges.cpp).
	void refreshListBadges();

	// Pages over the dashboard (dock-pages.cpp).
	QVBoxLayout *openPage(const QString &name);
	void closePage();
	QScrollArea *currentPage() const { return openedPage; }

	// What OBS's events take away from the view (dock-host-events.cpp).
	void prepareForHostEvent(int event);
	void dismissStartConfirmation();
	void stopLiveFeeds();
	void liveViewTick();

	// Settings (dock-settings.cpp).
	void chooseOutputFolder();
	void openOutputFolder();
	void refreshEncoderChoices();
	void showSettingsValues();
	void applyDashboardSize();
	void applyCardVisibility();
	const SettingsControls &settingsControls() const { return settings; }

	const QIcon &recordingIcon() const { return recordIcon; }
	const QIcon &pausingIcon() const { return pausedIcon; }

	// One card per dashboard entry; the cards belong to the dashboard widget.
	QHash<QString, RecordingCard *> cards;
	QDialog *startConfirmation = nullptr;
	// The host's main window, where its scene and source lists live.
	std::function<QWidget *()> hostMainWindow;

protected:
	// Between runs the controller keeps the offered items current only
	// while the dock is shown.
	void showEvent(QShowEvent *event) override;
	void hideEvent(QHideEvent *event) override;

private:
	void connectController();
	void syncDashboard(const std::vector<CardView> &shown);
	void buildHeader(QVBoxLayout *main);
	void buildSummary(QVBoxLayout *main);
	void buildPages(QVBoxLayout *main);
	void connectSettings();
	void buildBottom(QVBoxLayout *main);
	void startTimers();
	void onStartClicked();
	void openStartConfirmation(bool obsRecording);
	void onConfirmationFinished(QDialog *dialog, int result);
	void showStatus(const QString &text);
	void showFreeSpace(const RunView &run);
	void applyEditableSettings();
	void takeSettings();
	void takeViewSettings();
	void showSettings();
	void dropCard(const QString &uuid);
	void addCard(const DashboardItem &item, int position);
	void renderCard(const CardView &card, const std::vector<VideoEncoderOffer> &encoders);
	void refreshSceneListIcons(const QSet<QString> &recordedSceneNames);

	RecordingController &control;
	// The entries the dashboard shows, in its order.
	DashboardItems dashboardItems;
	// The settings page's own change is under way: the settings it applies
	// need not be shown to it again.
	bool applyingSettings = false;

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
	QPushButton *markerButton = nullptr;
	QPushButton *settingsButton = nullptr;
	QLabel *statusLabel = nullptr;
	QLabel *freeSpaceLabel = nullptr;
	SettingsControls settings;
	QTimer *liveViewTimer = nullptr;
	QScrollArea *dashboardScroll = nullptr;

	// The live-view tick's own state (dock-live-view.cpp).
	int64_t nextPreviewTime = 0;
	int64_t nextStyleTime = 0;
	QPointer<QWidget> hostMeter;
	MeterStyle meterStyle;
};
