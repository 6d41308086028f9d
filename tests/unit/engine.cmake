# SPDX-License-Identifier: GPL-2.0-or-later
# Unit tests of the recording engine's self-contained logic, against the
# engine's library alone.
tandrel_unit_test(test-audio-capture LIBRARY tandrel-engine)
tandrel_unit_test(test-output-monitor LIBRARY tandrel-engine)
tandrel_unit_test(test-level-accumulator LIBRARY tandrel-engine)
tandrel_unit_test(test-preview-rules LIBRARY tandrel-engine)
tandrel_unit_test(test-encoder-settings LIBRARY tandrel-engine)
# What becomes of a stopped clip's files, through the dock's finalisation pass.
tandrel_unit_test(test-finalisation)
