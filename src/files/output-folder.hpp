// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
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

// The same, read on a thread of its own: on a disk that stopped answering
// (a network share whose server went away, a hung FUSE mount) the reading
// waits until it answers, and a caller on OBS's user-interface thread must
// not. Each call answers the last reading of `folder` (empty before the
// first) and starts the next one when none is under way; a reading under
// way is never waited for. Copies share their readings.
class BackgroundFreeBytes {
public:
	BackgroundFreeBytes();
	std::optional<uint64_t> operator()(const QString &folder);

private:
	struct Readings;
	std::shared_ptr<Readings> readings;
};
