// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

struct calldata;
typedef struct calldata calldata_t;
struct obs_source;
typedef struct obs_source obs_source_t;
struct obs_canvas;
typedef struct obs_canvas obs_canvas_t;
struct obs_encoder;
typedef struct obs_encoder obs_encoder_t;
struct obs_output;
typedef struct obs_output obs_output_t;

// One recording through libobs alone, the baseline the engine is measured
// against: the engine's x264 settings and 192 kbps AAC on OBS's main audio
// into OBS's MKV writer, from a private 640x360 canvas showing a source, or
// from OBS's main video. Owns every object it creates.
class DirectRecording {
public:
	DirectRecording() = default;
	~DirectRecording();
	DirectRecording(const DirectRecording &) = delete;
	DirectRecording &operator=(const DirectRecording &) = delete;

	// `source` null records OBS's main video.
	bool start(obs_source_t *source, const QString &name, const QString &path, QString *error);
	// Asks the writer to stop and waits for its stop signal; false when it
	// did not come in time (the release forces the stop then).
	bool stop(double timeoutSeconds);
	uint64_t skippedFrames() const;
	const QString &path() const { return filePath; }

private:
	static void onStop(void *param, calldata_t *data);
	bool fail(QString *error, const QString &message);

	QByteArray objectName;
	QString filePath;
	obs_canvas_t *canvas = nullptr;
	obs_encoder_t *videoEncoder = nullptr;
	obs_encoder_t *audioEncoder = nullptr;
	obs_output_t *output = nullptr;
	std::atomic<bool> stopped{false};
};
