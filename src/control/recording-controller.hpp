// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/dashboard-item.hpp"
#include "control/free-space.hpp"
#include "control/plugin-settings.hpp"
#include "control/recording-host.hpp"
#include "control/recording-target.hpp"
#include "control/run-state.hpp"
#include "files/naming-pattern.hpp"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct obs_data;
typedef struct obs_data obs_data_t;

// The controller of every recording: the selection, the naming overrides,
// the settings, the run and one record per target. It turns the selection
// into running clips, restarts them on a new resolution, follows OBS's own
// recording, finishes the clips and keeps the collection's saved data. It
// knows no widget: the dock renders its state and forwards the user's
// commands to it, and OBS (or a test playing it) is reached through the host.
// Its operations live in files by concern under src/control.
class RecordingController : public QObject {
public:
	// Without a host the controller talks to OBS itself.
	explicit RecordingController(RecordingHost *host = nullptr);
	~RecordingController() override;
	RecordingController(const RecordingController &) = delete;
	RecordingController &operator=(const RecordingController &) = delete;

	RecordingHost &host() const { return *activeHost; }
	// Plays OBS with `replacement`, which must outlive the controller.
	void useHost(RecordingHost &replacement) { activeHost = &replacement; }

	// What the view is told. `refreshView` renders the whole state (the
	// dashboard); `refreshNaming` re-renders the naming examples, which
	// follow the selection, the items and the program scene.
	std::function<void()> refreshView = [] {
	};
	std::function<void()> refreshNaming = [] {
	};
	// While the view is shown the offered items stay current between runs.
	std::function<bool()> viewShown = [] {
		return false;
	};
	// The settings changed other than through the view's own controls.
	std::function<void()> refreshSettings = [] {
	};

	// What control surfaces are told (remote-control.cpp): a run began; a run
	// ended; and every render of the state, after the view's.
	std::function<void()> runStarted = [] {
	};
	std::function<void()> runFinished = [] {
	};
	// A clip of the run now going was saved, or failed; a run restarts a
	// target's clip when its source changes size, so a target may have several.
	std::function<void(const RecordingTarget &target)> clipFinished = [](const RecordingTarget &) {
	};
	std::function<void()> stateShown = [] {
	};

	// Items offered by the host (offered-items.cpp).
	void refreshAvailableItems();
	bool hasSelectedItems() const;
	// What the dashboard lists, in its order: the selected items, then
	// targets taken off it that still finish or need attention.
	DashboardItems dashboardEntries() const;

	// The periodic pass and the run's operations (controller.cpp).
	void setLoaded(bool isLoaded);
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
	void stopMeterTaps();

	// Start commands (commands.cpp). `prepareStart` says whether a start
	// may be offered now; when nothing is selected it says so in the
	// status line.
	bool prepareStart();
	void startRecordings(StartMode mode);

	// Finalisation (finish-recordings.cpp).
	bool finishStoppedRecordings(bool withTimeout);
	QString finishedRunSummary() const;

	// OBS's front-end events (host-events.cpp).
	void handleHostEvent(int event);
	void followObsStart();
	void followObsPause(bool pause);

	// Scene-collection save data (persistence.cpp).
	void saveTo(obs_data_t *saveData) const;
	void loadFrom(obs_data_t *saveData);
	void saveWhenLoaded();

	// Takes left by an OBS that ended unexpectedly (take-recovery-hook.cpp).
	void recoverUnfinishedTakes();
	void rememberRunFolder();

	// The settings as the recordings use them (controller.cpp).
	PluginSettings defaultSettings() const;
	QString effectiveDefaultPattern() const;
	FileType chosenFileType() const;
	AudioMode chosenAudioMode() const { return settings.audio; }
	EncoderChoice chosenEncoder() const;
	NamingContext runContext(const DashboardItem &item, int32_t clipNumber) const;
	// The status line: the run's progress, or how the last run ended, with
	// the dashboard's `notes` after it.
	QString statusLine(const QString &notes) const;
	// What the status line says between runs; `isRunSummary` when it is how
	// the last run ended, which a clip saved late then brings up to date.
	void showResult(const QString &text, bool isRunSummary = false);

	// The model.
	DashboardItems availableItems;
	QSet<QString> selectedUuids;
	QHash<QString, QString> namingOverrides;
	RecordingTargets targets;
	// Clips still finishing or watched that the dashboard no longer shows.
	std::vector<RecordingTarget> backgroundTargets;
	PluginSettings settings;
	// Counts the scene collection loads; a page opened before a load
	// applies nothing after it.
	uint32_t generation = 0;

	// The run.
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
	QString outputFolder;
	// The output folders of the last runs, newest first.
	QStringList runFolders;
	QString runPattern;
	QString resultText;
	bool resultIsRunSummary = false;
	QString runSceneName;
	QString runCollectionName;
	QDateTime runStartedAt;
	// The take's timeline as the run goes (run-timeline.cpp). Its clock
	// starts at `runStartedNs` (steady clock); `runStoppedNs` is when the
	// stop was asked for. A finished take whose clips are still watched
	// after the finishing gave up on them waits in `pendingTake`.
	int64_t runStartedNs = 0;
	int64_t runStoppedNs = 0;
	TakeTimeline runTake;
	std::optional<TakeTimeline> pendingTake;

private:
	void showState();
	bool endFinishing();
	void reportEmptyDashboard();
	void watchRunningClips(int64_t now);
	void watchFreeSpace(int64_t now);
	bool startDueTargets(int64_t now);
	void startTarget(const DashboardItem &item, RecordingTarget &target, int64_t now);
	static void copyItem(const DashboardItem &item, RecordingTarget &target);
	void recordSaved(RecordingTarget &target);
	void recordFailure(RecordingTarget &target, const QString &failure, bool stillRunning);
	bool finishTarget(RecordingTarget &target, bool withTimeout, int64_t now);
	void watchLateClip(RecordingTarget &target, int64_t now);
	static void logUnsavedClip(const RecordingTarget &target);
	void beginTake();
	void recordTakeClip(const RecordingTarget &target, bool saved);
	void recordProgramChange();
	void recordObsRecording();
	void endTake();
	void writePendingTake();
	bool watchingLateClips() const;
	void forgetCollectionState();

	// A search for takes left by an unexpected exit is on; another was
	// asked for meanwhile.
	bool recoveryRunning = false;
	bool recoverAgain = false;
	std::unique_ptr<RecordingHost> obsHost;
	RecordingHost *activeHost = nullptr;
};
