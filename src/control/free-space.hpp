// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// While a run records: how much room the output folder has left and, at the
// rate all the run's clips hand their writers data now, how long it lasts.
// The file system is asked at most once a second, from the controller's
// pass, never from the live-view tick, and on a thread of its own: each
// reading shows the one before.

#include "files/output-folder.hpp"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class FreeSpaceWatch {
public:
	using FreeBytesQuery = std::function<std::optional<uint64_t>(const QString &folder)>;

	static constexpr int64_t lowSeconds = 5 * 60;

	explicit FreeSpaceWatch(FreeBytesQuery query = BackgroundFreeBytes());

	// A new run writes into `folder`; forgets the last run's figures.
	void start(const QString &folder);

	// A new reading is due: a run is on and a second has passed since the last.
	bool readingDue(int64_t nowNs) const;

	// `sentBytes`: all the run's clips have handed their writers so far (it
	// only grows). True when a new reading was taken.
	bool update(int64_t nowNs, uint64_t sentBytes);

	bool known() const { return freeBytes.has_value(); }
	uint64_t available() const { return freeBytes.value_or(0); }
	// Empty until two readings show data being written.
	std::optional<int64_t> secondsLeft() const;
	bool isLow() const;
	// True the first time in a run that the time left is low.
	bool takeLowWarning();

private:
	FreeBytesQuery queryFreeBytes;
	QString folder;
	std::optional<uint64_t> freeBytes;
	int64_t lastReadingAt = 0;
	uint64_t lastSentBytes = 0;
	double bytesPerSecond = 0;
	bool warned = false;
};

// "12.3 GB free, about 2 h 10 min at the current rate", in the user's language.
QString freeSpaceText(const FreeSpaceWatch &watch);
