// SPDX-License-Identifier: GPL-2.0-or-later
#include "ebml-number.hpp"

// Takes the length from the first byte's leading zero bits plus one, then appends the remaining
// bytes big-endian; on 0 the outputs stay untouched.
int readEbmlNumber(const QByteArray &bytes, qsizetype at, bool keepMarker, uint64_t *value, bool *unknown)
{
	if (at >= bytes.size())
		return 0;
	const uint8_t first = uint8_t(bytes[at]);
	int length = 1;
	while (length <= 8 && !(first & (0x80 >> (length - 1))))
		length++;
	if (length > 8 || at + length > bytes.size())
		return 0;
	// Bytes 0x40 0x02 have length 2: mask 0x3f leaves 0, giving 2, or 0x4002 with the marker kept.
	uint64_t result = keepMarker ? first : first & (0xff >> length);
	bool allOnes = (first & (0xff >> length)) == (0xff >> length);
	for (int i = 1; i < length; i++) {
		const uint8_t next = uint8_t(bytes[at + i]);
		result = (result << 8) | next;
		allOnes = allOnes && next == 0xff;
	}
	*value = result;
	if (unknown)
		*unknown = allOnes;
	return length;
}
