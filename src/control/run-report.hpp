// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// A clip the run finished: saved at `path`, or failed with the card's text
// and `path` the working file to look at.
struct FinishedClip {
	QString uuid;
	QString name;
	QString path;
	QString error;
	bool saved = false;
};

// How a run ended, as control surfaces announce it.
struct RunReport {
	int32_t number = 0;
	QString summary;
	std::vector<FinishedClip> clips;
};
