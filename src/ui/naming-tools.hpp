// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>

class QLineEdit;
class QWidget;

// The "Use recommended" button and the eight token buttons that write into a
// pattern field; `afterChange` (may be empty) runs after each button changed it.
QWidget *createNamingTools(QLineEdit *patternField, std::function<void()> afterChange = {});
