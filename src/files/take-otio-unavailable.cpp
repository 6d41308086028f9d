// SPDX-License-Identifier: GPL-2.0-or-later
// A build without OpenTimelineIO: takes get the EDL alone.
#include "take-otio.hpp"

bool otioTimelineAvailable()
{
	return false;
}

bool otioTimelineJson(const TakePlan &, const QString &, QByteArray *, QString *)
{
	return false;
}
