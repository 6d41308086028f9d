// SPDX-License-Identifier: GPL-2.0-or-later
#include "free-space.hpp"

#include "text/module-text.hpp"

#include <QLocale>

namespace {

constexpr int64_t readingIntervalNs = 1'000'000'000;
// Each reading moves the rate this far towards the last second's: steady
// enough to read, quick enough to follow a clip that starts or ends.
constexpr double rateSmoothing = 0.3;

QString durationText(int64_t seconds)
{
	// Whole minutes, rounded down: 7859 s gives 130 minutes, shown as 2 hours and 10 minutes.
	const int64_t minutes = seconds / 60;
	if (minutes < 60)
		return moduleText("Time.Minutes").arg(minutes);
	return moduleText("Time.HoursMinutes").arg(minutes / 60).arg(minutes % 60);
}

} // namespace

FreeSpaceWatch::FreeSpaceWatch(FreeBytesQuery query) : queryFreeBytes(std::move(query)) {}

void FreeSpaceWatch::start(const QString &outputFolder)
{
	folder = outputFolder;
	freeBytes.reset();
	// Zero stands for no reading yet: the first update after a start is due at once and only sets
	// the baseline for the rate.
	lastReadingAt = 0;
	lastSentBytes = 0;
	bytesPerSecond = 0;
	warned = false;
}

bool FreeSpaceWatch::readingDue(int64_t nowNs) const
{
	return !folder.isEmpty() && (lastReadingAt == 0 || nowNs - lastReadingAt >= readingIntervalNs);
}

bool FreeSpaceWatch::update(int64_t nowNs, uint64_t sentBytes)
{
	if (!readingDue(nowNs))
		return false;
	// A count below the last one would wrap the unsigned subtraction into a huge rate, so such a
	// reading leaves the rate alone and only resets the baseline.
	if (lastReadingAt != 0 && sentBytes >= lastSentBytes) {
		const double seconds = double(nowNs - lastReadingAt) / 1e9;
		const double recent = double(sentBytes - lastSentBytes) / seconds;
		// The first measured rate is taken whole and later ones are blended in: at 10 MB/s, a
		// reading of 20 MB/s gives 10 + 0.3 * 10 = 13 MB/s.
		bytesPerSecond =
			bytesPerSecond == 0 ? recent : bytesPerSecond + rateSmoothing * (recent - bytesPerSecond);
	}
	lastReadingAt = nowNs;
	lastSentBytes = sentBytes;
	freeBytes = queryFreeBytes(folder);
	return true;
}

std::optional<int64_t> FreeSpaceWatch::secondsLeft() const
{
	// With no data flowing yet, the division below would have no usable divisor, so there is no
	// estimate.
	if (!freeBytes || bytesPerSecond < 1)
		return std::nullopt;
	return int64_t(double(*freeBytes) / bytesPerSecond);
}

bool FreeSpaceWatch::isLow() const
{
	const std::optional<int64_t> left = secondsLeft();
	return left && *left < lowSeconds;
}

bool FreeSpaceWatch::takeLowWarning()
{
	// The flag is set only when a warning is handed out, and start() clears it for the next run.
	if (warned || !isLow())
		return false;
	warned = true;
	return true;
}

QString freeSpaceText(const FreeSpaceWatch &watch)
{
	if (!watch.known())
		return QString();
	const QString size = QLocale().formattedDataSize(qint64(watch.available()), 1, QLocale::DataSizeSIFormat);
	const std::optional<int64_t> left = watch.secondsLeft();
	if (!left)
		return moduleText("Status.FreeSpace").arg(size);
	if (*left < 60)
		return moduleText("Status.FreeSpaceUnderMinute").arg(size);
	return moduleText("Status.FreeSpaceLeft").arg(size, durationText(*left));
}
