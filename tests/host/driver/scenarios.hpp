// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

class Scenario;

// Fills `scenario` with the steps of the named scenario; false when unknown.
bool buildScenario(const QString &name, Scenario &scenario);

// Scenarios of the settings window (settings-scenarios.cpp).
void settingsChange(Scenario &s);
void settingsRestored(Scenario &s);
void switchToOtherCollection(Scenario &s);

// Runs (run-scenarios.cpp).
void isoRun(Scenario &s);
void bothRun(Scenario &s);
void programCutRun(Scenario &s);
void markersRun(Scenario &s);
void followRun(Scenario &s);

// Runs while the host changes (change-scenarios.cpp).
void changesRun(Scenario &s);
void exitWhileRecording(Scenario &s);
void filesAfterExit(Scenario &s);
void killedWhileRecording(Scenario &s);
void recoveredAfterKill(Scenario &s);
void writersStopAnswering(Scenario &s);
void recoveredAfterStuckWriters(Scenario &s);
void diskStopsAnswering(Scenario &s);
void recoveredAfterStuckDisk(Scenario &s);
void diskFillsUp(Scenario &s);
void startRefusals(Scenario &s);

// The cards during a run (card-scenarios.cpp), on OBS's dark and light themes.
void cardsRunDark(Scenario &s);
void cardsRunLight(Scenario &s);
void liveViewsRun(Scenario &s);

// The marks in OBS's scene and source lists during a run (badge-scenarios.cpp).
void listBadgesRun(Scenario &s);

// The plug-in as a package installs it (install-scenarios.cpp).
void installedRun(Scenario &s);

// The plug-in's texts in another language (locale-scenarios.cpp).
void translatedDock(Scenario &s);

// The OBS hotkeys that start and stop ISO runs (hotkey-scenarios.cpp).
void hotkeysRun(Scenario &s);
void hotkeysRestored(Scenario &s);

// A run driven through obs-websocket's server (remote-scenarios.cpp).
void remoteRun(Scenario &s);
// A card's own recording options set through obs-websocket (remote-scenarios.cpp).
void targetOptionsRun(Scenario &s);

// The chaos soak's take and the start after it (soak-scenarios.cpp).
void soakTake(Scenario &s);
void soakAfter(Scenario &s);
