// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

// Whether recordings can be written into `folder`: it must be an absolute
// path, is created with its missing parents, and must accept a new file.
// On false `message` (may be null) receives the text for the user.
bool checkOutputFolderUsable(const QString &folder, QString *message);
