# SPDX-License-Identifier: GPL-2.0-or-later
# Unit tests of the recording engine's self-contained logic.
tandrel_unit_test(test-audio-capture)
tandrel_unit_test(test-output-monitor)
tandrel_unit_test(test-level-accumulator)
tandrel_unit_test(test-preview-rules)
# What becomes of a stopped clip's files.
tandrel_unit_test(test-finalisation)
