// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <obs.h>

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Card thumbnails are this size whatever the target's aspect; the card
// scales the image to its label.
constexpr int previewWidth = 160;
constexpr int previewHeight = 90;

// Where a picture of the given size lands inside the thumbnail: scaled to
// fit, centred, with black bars where the aspect differs. Never narrower or
// lower than one pixel, so a sliver of a source still shows.
struct PreviewViewport {
	int x = 0;
	int y = 0;
	int width = 0;
	int height = 0;
};
PreviewViewport letterboxViewport(uint32_t sourceWidth, uint32_t sourceHeight);

// How many thumbnails may be rendered in one OBS video frame across every
// capture, so that many cards cannot make OBS drop frames. Touched only on
// the graphics thread.
class PreviewRenderBudget {
public:
	static constexpr int32_t rendersPerFrame = 3;

	// Counts one render in the frame at `frameTime` and says whether it
	// fits; a refused render waits for a later frame.
	bool takeRender(uint64_t frameTime);

private:
	uint64_t budgetFrameTime = 0;
	int32_t renderCount = 0;
};

// The live thumbnail of one card: rendered on libobs' graphics thread after
// the main render, read back through a staging surface one video frame
// later and handed to the user-interface thread as an image. While the
// target records it shows the clip's canvas, that is what is being written.
//
// Created (createPreviewCapture) and destroyed on the user-interface thread;
// destruction removes the callback before it frees the graphics objects.
class PreviewCapture {
public:
	~PreviewCapture();
	PreviewCapture(const PreviewCapture &) = delete;
	PreviewCapture &operator=(const PreviewCapture &) = delete;

	// Asks for a new thumbnail and returns the newest finished one, or a
	// null image when none finished since the last call. `canvas` is the
	// target's running clip canvas, or null to show the source itself.
	QImage takePreviewFrame(obs_canvas_t *canvas);

	// Called by libobs on the graphics thread after each main render;
	// `param` is the capture.
	static void onMainRendered(void *param);

private:
	friend std::unique_ptr<PreviewCapture> createPreviewCapture(obs_source_t *source);
	explicit PreviewCapture(obs_source_t *ownedSource);

	void switchCanvas(obs_canvas_t *canvas);
	void readStagedFrame();
	bool createGraphicsObjects();
	void renderPreview();

	obs_source_t *capturedSource;
	// Changed by the user-interface thread only inside the graphics context,
	// which keeps the graphics thread out while it happens.
	obs_canvas_t *capturedCanvas = nullptr;
	obs_video_info canvasInfo = {};
	bool frameStaged = false;
	// Graphics thread only (created there, destroyed inside the graphics context).
	gs_texrender_t *textureRender = nullptr;
	gs_stagesurf_t *stagingSurface = nullptr;
	uint64_t lastFrameTime = UINT64_MAX;
	// Set by the card and cleared by the render; a request lost or repeated
	// in the race only delays or repeats one thumbnail.
	std::atomic<bool> frameRequested{false};

	std::mutex imageLock; // held only to swap latestImage
	QImage latestImage;
};

// A capture of `source`, holding its own reference and keeping the source
// showing while it lives; null when the source is null or going away.
std::unique_ptr<PreviewCapture> createPreviewCapture(obs_source_t *source);
