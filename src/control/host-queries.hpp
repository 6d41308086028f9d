// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

// The host's current program scene name; empty when there is none.
QString currentSceneName();
// The current scene collection's name; empty when the host gives none.
QString currentCollectionName();
