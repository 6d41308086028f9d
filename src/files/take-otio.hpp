// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The take's OpenTimelineIO document. A build without OpenTimelineIO (the
// per-user archive, which must load where OBS brings no such library) has
// none, and its takes get the EDL alone.

#include <QByteArray>
#include <QString>

struct TakePlan;

// Whether this build writes the .otio file.
bool otioTimelineAvailable();

// The take as OpenTimelineIO JSON: a track per recorded target, the program
// cut and OBS's own recording. On false `errorText` says why.
bool otioTimelineJson(const TakePlan &plan, const QString &name, QByteArray *json, QString *errorText);
