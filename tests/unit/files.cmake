# Unit tests of naming patterns, folder checks and reservation.
