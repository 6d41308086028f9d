// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

struct obs_source;
typedef struct obs_source obs_source_t;

// A strong source reference kept marked as showing, so that the host
// activates the source while we wait for its first frame. Releasing undoes
// both, in the order the host expects: showing first, then the reference.
class HeldSource {
public:
	HeldSource() = default;
	~HeldSource() { release(); }
	HeldSource(const HeldSource &) = delete;
	HeldSource &operator=(const HeldSource &) = delete;
	HeldSource(HeldSource &&other) noexcept : source(other.source) { other.source = nullptr; }
	HeldSource &operator=(HeldSource &&other) noexcept;

	// Takes over a strong reference and marks the source showing.
	void hold(obs_source_t *strongReference);
	void release();

	obs_source_t *get() const { return source; }
	explicit operator bool() const { return source != nullptr; }

private:
	obs_source_t *source = nullptr;
};
