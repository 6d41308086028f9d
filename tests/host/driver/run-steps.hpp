// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Steps and look-ups shared by the scenarios that record.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QPushButton;
class Scenario;

// Where the runs put their files (inside the test's output folder).
QString takesFolder();
QPushButton *startButton();
// True when the dock's status line is shown and reads `text`, alone or
// followed by the note on skipped frames.
bool statusReads(const QString &text);
// ffprobe's view of a file: "h264 WxH, aac", or its error.
QString probe(const QString &path);
// ffprobe's length of a file in seconds; negative when it cannot read it.
double probeSeconds(const QString &path);
// The titles of a file's audio streams in file order; ffprobe's error alone when it cannot read it.
QStringList audioTitles(const QString &path);
// Decodes every stream of a file to its end: what ffmpeg reported, empty
// when the file played through cleanly.
QString decodeErrors(const QString &path);
// The settings x264 recorded at the start of a file's video ("... bitrate=3000 ..."); empty when none.
QString x264Options(const QString &path);
// Everything in a folder, hidden entries included.
QStringList filesIn(const QString &folder);
// The folder's recordings, without the takes' timeline files; and only those.
QStringList recordingsIn(const QString &folder);
QStringList timelinesIn(const QString &folder);
void checkTimelines(Scenario &s, int takes);
// Waits until the timeline writer has left exactly `takes` pairs.
void waitForTimelines(Scenario &s, int takes);

// Sets the output folder, MKV and the pattern "{source}_{session}_{clip}".
// The takes folder, the pattern "{source}_{session}_{clip}" and the file type
// by its label in the settings list.
void setFolderAndPattern(Scenario &s, const QString &fileType = QStringLiteral("MKV"));
// Picks `encoder` (as the settings window lists it) for every ISO.
void chooseEncoder(Scenario &s, const QString &encoder);
// Adds the named items with "+ Add"; `selectedAfter` is the count the
// dashboard then shows (-1: as many as were named).
void addWithThePicker(Scenario &s, const QStringList &names, int selectedAfter = -1);
void waitSeconds(Scenario &s, const QString &name, int ms);
// Saves a picture of OBS's window as screenshot-WHAT.png in the test's output folder.
void screenshot(Scenario &s, const QString &what);
// Clicks Start and the confirmation's button `choice`.
void startWith(Scenario &s, const QString &choice);

// OBS's writer processes (obs-ffmpeg-mux) that write into `folder` or a
// working folder in it, each with the path it writes (change-scenarios.cpp).
QList<QPair<QString, pid_t>> writersIn(const QString &folder);
// Keeps a process stopped (SIGSTOP again whatever wakes it) until it is gone.
bool holdStopped(pid_t pid);
