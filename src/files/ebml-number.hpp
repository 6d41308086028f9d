// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>

#include <cstdint>

// An EBML variable-length number (Matroska's element IDs and sizes) at `at`:
// its length in bytes, or 0 when none starts there. `keepMarker` keeps the
// length bits, as element IDs are written; `unknown`, when given, says
// whether every value bit is set, which is how a size left open is written.
int readEbmlNumber(const QByteArray &bytes, qsizetype at, bool keepMarker, uint64_t *value, bool *unknown = nullptr);
