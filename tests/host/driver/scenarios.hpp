#pragma once

#include <QString>

class Scenario;

// Fills `scenario` with the steps of the named scenario; false when unknown.
bool buildScenario(const QString &name, Scenario &scenario);
