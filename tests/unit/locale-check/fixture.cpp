// SPDX-License-Identifier: GPL-2.0-or-later
// The locale check's own test tree (unit.locale-check-faults): keys the
// check must accept, and one of each fault it must report. The unmatched [
// in this comment must not hide any line below it.
#include "text/module-text.hpp"

const char *const tableKeys[] = {textKey("Fixture.Table")};

QString fixtureTexts()
{
	// moduleText("Fixture.Commented") is only a comment and uses nothing.
	return moduleText("Fixture.Known") + moduleText("Fixture.Missing") + moduleText("not a key");
}
