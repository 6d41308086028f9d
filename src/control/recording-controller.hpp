// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/command-result.hpp"
#include "control/dashboard-item.hpp"
#include "control/dashboard-snapshot.hpp"
#include "control/free-space.hpp"
#include "control/plugin-settings.hpp"
#include "control/recording-host.hpp"
#include "control/recording-target.hpp"
#include "control/run-report.hpp"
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
class TakeTimelineTask;
struct TakeRecoveryReport;
struct TimelineWriteResult;

// What a settings change asks for besides taking the values. A change from
// afar is checked as a start would check it and saved at once; the settings
// page changes the values as the user edits them.
struct SettingsChange {
	// A new output folder must pass the check a start makes.
	bool checkFolder = true;
	// The scene collection is saved now; an editor whose field is still
	// being typed in saves when the edit ends.
	bool persist = true;
	// Refused while no scene collection is loaded, which the settings
	// belong to (the settings page is usable only then anyway).
	bool needsLoadedCollection = true;

	// The settings page's own edit.
	static SettingsChange fromEditor() { return {false, false, false}; }
};

// The controller of every recording, and the one model of the plug-in: the
// selection, the naming overrides, the settings, the run and one record per
// target. It turns the selection into running clips, restarts them on a new
// resolution, follows OBS's own recording, finishes the clips and keeps the
// collection's saved data.
//
// Views and control surfaces (the dock, the hotkeys, the remote) send it
// commands, which say whether they were done or why not and do their own
// follow-up, and render what it publishes: one snapshot of the dashboard per
// change, and the run's start and end. It knows no widget, and reaches OBS
// (or a test playing it) through its host. Its operations live in files by
// concern under src/control.
class RecordingController : public QObject {
	Q_OBJECT

public:
	// Without a host the controller talks to OBS itself.
	explicit RecordingController(RecordingHost *host = nullptr);
	~RecordingController() override;
	RecordingController(const RecordingController &) = delete;
	RecordingController &operator=(const RecordingController &) = delete;

	RecordingHost &host() const { return *activeHost; }
	// Plays OBS with `replacement`, which must outlive the controller.
	void useHost(RecordingHost &replacement) { activeHost = &replacement; }

	// Commands (commands.cpp, targets.cpp, settings.cpp). Each checks what
	// the dock's own controls check and refuses with the dock's text.
	//
	// Whether a start may be offered now; when nothing is selected the
	// status line says so.
	CommandResult prepareStart();
	CommandResult start(StartMode mode);
	CommandResult stop();
	// A marker named `name` (or "Marker N") at the frame being rendered, in
	// every running file whose writer takes chapters, in OBS's own
	// recording if it takes them, and on the take's timeline (markers.cpp).
	// Only while the run records and is not paused; `added` gets it.
	CommandResult addMarker(const QString &name, RunMarker *added = nullptr);
	// Targets named by uuid, or by their exact name: a reference that
	// matches nothing refuses the whole command and is listed back.
	CommandResult addTargets(const QStringList &references);
	// Takes targets off the dashboard; a clip still recording is stopped
	// and saved. Only what the dashboard shows can be named.
	CommandResult removeTargets(const QStringList &references);
	// Refused while a run goes; the view's own settings in `changed` are
	// left as they are.
	CommandResult applySettings(const PluginSettings &changed, SettingsChange how = {});
	// Previews, meters and the card size, which may change at any time.
	CommandResult applyViewSettings(bool previews, bool meters, int cardSize);
	// A pattern of the target's own for its next clips; empty goes back to
	// the default.
	CommandResult setNamingOverride(const QString &uuid, const QString &pattern);
	// What the target's card sets for itself, replacing what it set before;
	// options that follow the settings in every part clear them. The clip
	// that is running keeps what it started with. Refused for an encoder
	// OBS does not offer here (unless the card has it stored already), a
	// bitrate out of range or more tracks than a file holds.
	CommandResult setTargetOptions(const QString &uuid, const TargetOptions &options);
	// The uuid of the item OBS offers now that `reference` names, by uuid
	// or else by exact name, for a command on one card; refused while
	// nothing is loaded or when no item matches, which is listed back.
	CommandResult findOfferedItem(const QString &reference, QString *uuid);
	// The settings as they are now, saved with the scene collection.
	void saveSettingsNow();

	// The periodic pass (controller.cpp): finishes stopped clips, notices
	// removed sources and new sizes, starts due clips, then publishes the
	// dashboard. Its two halves are public so that their costs can be
	// measured apart; `passClips` is false when nothing is to be published.
	void pass();
	bool passClips();
	void publishDashboard();

	// OBS's side (host-events.cpp, persistence.cpp).
	void setLoaded(bool isLoaded);
	void handleHostEvent(int event);
	void saveTo(obs_data_t *saveData) const;
	void loadFrom(obs_data_t *saveData);
	// The view is shown: between runs the offered items then stay current.
	void setViewShown(bool shown) { viewIsShown = shown; }
	void stopMeterTaps();

	// Brings the items OBS offers up to date (a picker about to list them).
	void refreshAvailableItems();
	// The finalisation pass: decides what became of each clip whose output
	// stopped (or that did not stop in time); true while one is pending.
	bool finishStoppedRecordings(bool withTimeout);

	// What the views read.
	DashboardSnapshot snapshot() const;
	// The name the next clip of `item` gets with `pattern`: during a run by
	// the run's take number, time and scene, between runs by those the next
	// run would have (the naming examples).
	QString nextFileName(const DashboardItem &item, const QString &pattern, uint32_t clipNumber) const;
	// The name the next run would give: what the settings' example shows.
	QString exampleFileName(const DashboardItem &item, const QString &pattern, uint32_t clipNumber) const;
	// The item the naming examples name: the first selected one, or a sample scene.
	DashboardItem exampleItem() const;
	bool isLoaded() const { return loaded; }
	const RunState &run() const { return runState; }
	int32_t runNumber() const { return runCounter; }
	const PluginSettings &settings() const { return currentSettings; }
	PluginSettings defaultSettings() const;
	QString effectiveDefaultPattern() const;
	// The pattern clips of the run now going are named with.
	const QString &runPattern() const { return activeRunPattern; }
	FileType chosenFileType() const;
	AudioMode chosenAudioMode() const { return currentSettings.audio; }
	EncoderChoice chosenEncoder() const;
	// The encoder `choice` names when OBS offers it here, else "Match OBS
	// recording".
	EncoderChoice usableEncoder(const EncoderChoice &choice) const;
	const DashboardItems &availableItems() const { return offeredItems; }
	const QSet<QString> &selectedUuids() const { return selection; }
	bool hasSelectedItems() const;
	const QHash<QString, QString> &namingOverrides() const { return overrides; }
	const QHash<QString, TargetOptions> &targetOptions() const { return cardOptions; }
	// What the dashboard lists, in its order: the selected items, then
	// targets taken off it that still finish or need attention.
	DashboardItems dashboardEntries() const;
	const RecordingTargets &targets() const { return targetRecords; }
	const RecordingTarget *target(const QString &uuid) const;
	// Clips still finishing or watched that the dashboard no longer shows.
	const std::vector<RecordingTarget> &backgroundTargets() const { return offDashboardTargets; }
	// The status line's text between runs.
	const QString &resultText() const { return result; }
	uint32_t savedCount() const { return savedInRun; }
	QString finishedRunSummary() const;
	const FreeSpaceWatch &freeSpace() const { return freeSpaceWatch; }
	const QString &outputFolder() const { return runOutputFolder; }
	// The output folders of the last runs, newest first.
	const QStringList &runFolders() const { return recentRunFolders; }
	// Counts the scene collection loads; a page opened before a load
	// applies nothing after it.
	uint32_t generation() const { return loadGeneration; }
	const QDateTime &runStartedAt() const { return runStartTime; }

Q_SIGNALS:
	// The dashboard changed (a pass, a command, an event): every view
	// renders this one snapshot.
	void dashboardChanged(const DashboardSnapshot &snapshot);
	// What file names come out of changed: the selection, the offered
	// items, the program scene, the settings.
	void namingChanged();
	// The settings changed; the settings page shows them.
	void settingsChanged();
	// The collection's data was loaded in place of the last one's.
	void collectionLoaded();
	void runStarted(int32_t number, bool tiedToObs);
	// A run's end, once its timeline is written (runReport() builds it).
	void runFinished(const RunReport &report);
	// A clip the finishing gave up on was saved after all, after its run's
	// end named it as failed.
	void clipSaved(const FinishedClip &clip);
	void markerAdded(const RunMarker &marker);
	// Before the controller reacts to one of OBS's front-end events, so that
	// a view lets go of what the event takes away first.
	void hostEventArriving(int event);

private:
	// The tests' fixtures build states no command makes: a clip a test
	// started itself, a stop never confirmed (tests/support).
	friend struct ControllerTestAccess;

	// The pass and the run (controller.cpp, commands.cpp).
	void refreshNamingExamples();
	bool checkOutputFolder();
	void startRecordings(StartMode mode);
	void stopRecordings();
	void shutdownRecordings(ShutdownReason reason);
	void moveClipsToBackground(bool fromEarlierRun);
	void releaseBackgroundSources();
	void stopTarget(RecordingTarget &target, int64_t now);
	void removeTarget(const QString &uuid);
	bool endFinishing();
	void reportEmptyDashboard();
	void watchRunningClips(int64_t now);
	void watchFreeSpace(int64_t now);
	bool startDueTargets(int64_t now);
	void startTarget(const DashboardItem &item, RecordingTarget &target, int64_t now);
	static void copyItem(const DashboardItem &item, RecordingTarget &target);
	NamingContext runContext(const DashboardItem &item, int32_t clipNumber) const;
	QString statusLine(const QString &notes) const;
	void showResult(const QString &text, bool isRunSummary = false);
	void saveWhenLoaded();
	// The run's report, as RunFinished carries it, less its timeline.
	RunReport runReport();
	// Ends the run's take and announces the run once its timeline is
	// written. OBS closing (`closingDeadline` set) runs no events any more:
	// the timeline is waited for until then.
	void announceRunFinished(int64_t closingDeadline = 0);
	void listLeftForRecovery(const RecordingTarget &target, QStringList &workingFolders);
	QStringList itemsNamed(const DashboardItems &items, const QStringList &references, QStringList *unknown) const;

	// OBS's events (host-events.cpp).
	void followObsStart();
	void followObsPause(bool pause);

	// Finalisation (finish-recordings.cpp).
	void recordSaved(RecordingTarget &target, const ClipRecording &clip);
	void recordFailure(RecordingTarget &target, ClipRecording &clip, const QString &failureReason,
			   bool stillRunning);
	bool finishTarget(RecordingTarget &target, bool withTimeout, int64_t now);
	void watchLateClip(RecordingTarget &target, int64_t now);
	void finishLateClipAlone(RecordingTarget &target);

	// The take's timeline (run-timeline.cpp).
	void beginTake();
	void recordTakeClip(const RecordingTarget &target, const ClipRecording &clip, const QString &path, bool saved);
	int64_t timecodeOf(const RecordingTarget &target, const ClipRecording &clip, FrameRate *rate) const;
	void recordProgramChange();
	void recordObsRecording();
	void endTake();
	TakeTimelineTask *writePendingTake(std::function<void(const TimelineWriteResult &)> written = {});
	void reportTimeline(const TimelineWriteResult &outcome);
	QString runSummaryLine() const;
	bool watchingLateClips() const;

	// The collection's save data and takes left by an unexpected exit
	// (persistence.cpp, take-recovery-hook.cpp).
	void forgetCollectionState();
	// Refuses a change to a card's own settings while nothing is loaded or
	// the uuid names no item OBS offers.
	std::optional<CommandResult> refuseCardChange(const QString &uuid) const;
	void recoverUnfinishedTakes();
	void reportRecovery(const TakeRecoveryReport &report);
	void rememberRunFolder();

	// The model.
	DashboardItems offeredItems;
	QSet<QString> selection;
	QHash<QString, QString> overrides;
	QHash<QString, TargetOptions> cardOptions;
	RecordingTargets targetRecords;
	std::vector<RecordingTarget> offDashboardTargets;
	PluginSettings currentSettings;
	uint32_t loadGeneration = 0;
	bool loaded = false;
	bool viewIsShown = false;

	// The run.
	RunState runState;
	bool outputFolderVerified = false;
	int32_t runCounter = 0;
	uint32_t savedInRun = 0;
	uint32_t notWrittenCount = 0;
	uint32_t unlistedAttentionCount = 0;
	// What the run's finished clips handed their writers; the running ones
	// add their own count (free-space rate).
	uint64_t runSentBytes = 0;
	// OBS's lagged-frame count when the run started, and the frames it
	// lagged from then to the run's stop.
	uint32_t laggedAtRunStart = 0;
	uint32_t runLaggedFrames = 0;
	FreeSpaceWatch freeSpaceWatch;
	QString runOutputFolder;
	QStringList recentRunFolders;
	QString activeRunPattern;
	QString result;
	bool resultIsRunSummary = false;
	QString runSceneName;
	QString runCollectionName;
	QDateTime runStartTime;
	// Every clip the run finished so far, for its end's report.
	std::vector<FinishedClip> finishedClips;
	// What the naming examples are made with between runs.
	NamingContext exampleContext;

	// The take's timeline as the run goes (run-timeline.cpp). Its clock
	// starts at `runStartedNs` (steady clock); `runStoppedNs` is when the
	// stop was asked for. A finished take whose clips are still watched
	// after the finishing gave up on them waits in `pendingTake`.
	int64_t runStartedNs = 0;
	int64_t runStoppedNs = 0;
	TakeTimeline runTake;
	// The run's markers as control surfaces show them.
	std::vector<RunMarker> runMarkers;
	std::optional<TakeTimeline> pendingTake;
	// Where the pending take's timeline goes, and whether it is wanted: as
	// at its run's end, whatever the settings say by the time it is written.
	QString pendingTakeFolder;
	bool pendingTakeWanted = false;
	// Why the last run's timeline could not be written, for its status line.
	QString runTimelineError;

	// A search for takes left by an unexpected exit is on; another was
	// asked for meanwhile.
	bool recoveryRunning = false;
	bool recoverAgain = false;
	std::unique_ptr<RecordingHost> obsHost;
	RecordingHost *activeHost = nullptr;
};
