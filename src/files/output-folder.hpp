// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The user's Videos folder (or home) with a "Tandrel" subfolder.
QString defaultOutputFolder();

// Whether recordings can be written into `folder`: it must be an absolute
// path, is created with its missing parents, and must accept a new file.
// A folder refused is not left created.
// On false `message` (may be null) receives the text for the user.
bool checkOutputFolderUsable(const QString &folder, QString *message);

// Free bytes for an unprivileged writer on the file system of `folder`;
// empty when the file system cannot be asked.
std::optional<uint64_t> freeBytesOf(const QString &folder);
