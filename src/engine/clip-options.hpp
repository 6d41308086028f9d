// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "files/naming-pattern.hpp"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The choices a clip is started with. The settings persist the audio mode by
// its number in the scene collection, so the numbers never change.

// The video encoder a clip records with: OBS's own recording encoder ("Match
// OBS recording") or one of OBS's video encoders, by OBS's encoder id. Saved
// data and remote requests spell the first "match_obs".
class EncoderChoice {
public:
	static const EncoderChoice MatchObsRecording;
	static const EncoderChoice SoftwareX264;

	EncoderChoice() = default;
	// An id of "match_obs" or none at all follows OBS.
	static EncoderChoice fromName(const QString &name)
	{
		EncoderChoice choice;
		if (name != QLatin1String(matchObsName))
			choice.id = name.toUtf8();
		return choice;
	}

	bool followsObs() const { return id.isEmpty(); }
	// OBS's encoder id; empty when the clip follows OBS.
	const QByteArray &encoderId() const { return id; }
	QString name() const { return followsObs() ? QString::fromLatin1(matchObsName) : QString::fromUtf8(id); }

	bool operator==(const EncoderChoice &other) const { return id == other.id; }
	bool operator!=(const EncoderChoice &other) const { return id != other.id; }

	static constexpr const char *matchObsName = "match_obs";

private:
	QByteArray id;
};

inline const EncoderChoice EncoderChoice::MatchObsRecording{};
inline const EncoderChoice EncoderChoice::SoftwareX264 = EncoderChoice::fromName(QStringLiteral("obs_x264"));

enum class AudioMode : int {
	SceneOrSourceAudio = 0,
	Silent = 1,
	ObsTrack1 = 2,
};

// One audio track of a clip's file: the card's own sound (the scene's mix
// or the source's own audio) or one of OBS's six audio tracks (its mixes).
// Saved data and remote requests spell them "scene_or_source" and
// "obs_track_1" to "obs_track_6".
class AudioTrackChoice {
public:
	AudioTrackChoice() = default;
	static AudioTrackChoice ownSound() { return AudioTrackChoice(0); }
	// `track` counts from 1, as OBS's own settings do.
	static std::optional<AudioTrackChoice> obsTrack(int track)
	{
		if (track < 1 || track > maxAudioTracks)
			return std::nullopt;
		return AudioTrackChoice(track);
	}
	static std::optional<AudioTrackChoice> fromName(const QString &name)
	{
		if (name == QLatin1String(ownSoundName))
			return ownSound();
		const QLatin1String prefix("obs_track_");
		if (!name.startsWith(prefix) || name.size() != prefix.size() + 1)
			return std::nullopt;
		// ASCII only: QChar::digitValue() also reads "³" or "٣" as 3.
		const char16_t digit = name.back().unicode();
		if (digit < u'0' || digit > u'9')
			return std::nullopt;
		return obsTrack(int(digit - u'0'));
	}

	bool isOwnSound() const { return track == 0; }
	// 1 to 6; 0 for the card's own sound.
	int obsTrackNumber() const { return track; }
	QString name() const
	{
		return isOwnSound() ? QString::fromLatin1(ownSoundName) : QStringLiteral("obs_track_%1").arg(track);
	}

	bool operator==(const AudioTrackChoice &other) const { return track == other.track; }
	bool operator!=(const AudioTrackChoice &other) const { return track != other.track; }

	static constexpr const char *ownSoundName = "scene_or_source";

private:
	explicit AudioTrackChoice(int number) : track(number) {}
	int track = 0;
};

// The video bitrates a card may set for itself, in kbit/s.
constexpr int minVideoBitrate = 100;
constexpr int maxVideoBitrate = 500000;

// What one card sets for itself over the settings; each part left unset
// follows the settings.
struct TargetOptions {
	std::optional<EncoderChoice> encoder;
	// kbit/s; 0 leaves the encoder's own rate control.
	int videoBitrate = 0;
	// In file order; empty follows the settings' audio mode.
	std::vector<AudioTrackChoice> audioTracks;

	bool followsSettings() const { return !encoder && videoBitrate == 0 && audioTracks.empty(); }
	bool operator==(const TargetOptions &other) const
	{
		return encoder == other.encoder && videoBitrate == other.videoBitrate &&
		       audioTracks == other.audioTracks;
	}
	bool operator!=(const TargetOptions &other) const { return !(*this == other); }
};

// What one clip is started with, besides the source it records. The
// controller fills it in from the run's settings and the card's own
// options; the engine starts the clip from it whole.
struct ClipRequest {
	QString outputFolder;
	QString pattern;
	NamingContext context;
	AudioMode audio = AudioMode::SceneOrSourceAudio;
	EncoderChoice encoder = EncoderChoice::MatchObsRecording;
	FileType fileType = FileType::MatchObs;
	// kbit/s for the video encoder; 0 leaves its own rate control.
	int videoBitrate = 0;
	// The card's own tracks, in file order; empty records the one track
	// `audio` says.
	std::vector<AudioTrackChoice> audioTracks = {};
};
