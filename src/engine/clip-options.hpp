// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "files/naming-pattern.hpp"

#include <QByteArray>
#include <QString>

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

// What one clip is started with, besides the source it records. The
// controller fills it in from the run's settings; the engine starts the clip
// from it whole.
struct ClipRequest {
	QString outputFolder;
	QString pattern;
	NamingContext context;
	AudioMode audio = AudioMode::SceneOrSourceAudio;
	EncoderChoice encoder = EncoderChoice::MatchObsRecording;
	FileType fileType = FileType::MatchObs;
};
