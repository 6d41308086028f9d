// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

// A handle held on a folder from the moment it is made, to find out later
// where the folder really is: renamed or moved with its parent, the folder
// keeps its handle and the handle tells its new path; removed, or on a drive
// that was unmounted, it has no path any more.
class FolderHandle {
public:
	FolderHandle() = default;
	explicit FolderHandle(const QString &path);
	~FolderHandle();
	FolderHandle(FolderHandle &&other) noexcept;
	FolderHandle &operator=(FolderHandle &&other) noexcept;
	FolderHandle(const FolderHandle &) = delete;
	FolderHandle &operator=(const FolderHandle &) = delete;

	bool isOpen() const { return descriptor >= 0; }
	// `expected` while the folder is still there; its new path when it was
	// moved; empty when it has none. Without a handle, `expected`.
	QString currentPath(const QString &expected) const;

private:
	int descriptor = -1;
};
