// SPDX-License-Identifier: GPL-2.0-or-later
// Card thumbnails: a small render after OBS's main render, read back one
// frame later so that the graphics thread never waits on the GPU's copy.
#include "preview-capture.hpp"

#include <graphics/vec4.h>

#include <algorithm>
#include <cstring>

namespace {

// Shared by every capture: all of them run on the one graphics thread.
PreviewRenderBudget renderBudget;

} // namespace

PreviewViewport letterboxViewport(uint32_t sourceWidth, uint32_t sourceHeight)
{
	const double scale = std::min(double(previewHeight) / sourceHeight, double(previewWidth) / sourceWidth);
	PreviewViewport viewport;
	viewport.width = std::max(1, static_cast<int>(scale * sourceWidth));
	viewport.height = std::max(1, static_cast<int>(scale * sourceHeight));
	viewport.x = (previewWidth - viewport.width) / 2;
	viewport.y = (previewHeight - viewport.height) / 2;
	return viewport;
}

bool PreviewRenderBudget::takeRender(uint64_t frameTime)
{
	if (frameTime != budgetFrameTime) {
		budgetFrameTime = frameTime;
		renderCount = 0;
	} else if (renderCount >= rendersPerFrame) {
		return false;
	}
	renderCount++;
	return true;
}

std::unique_ptr<PreviewCapture> createPreviewCapture(obs_source_t *source)
{
	obs_source_t *owned = source ? obs_source_get_ref(source) : nullptr;
	if (!owned)
		return nullptr;
	return std::unique_ptr<PreviewCapture>(new PreviewCapture(owned));
}

PreviewCapture::PreviewCapture(obs_source_t *ownedSource) : capturedSource(ownedSource)
{
	obs_source_inc_showing(capturedSource);
	obs_add_main_rendered_callback(onMainRendered, this);
}

PreviewCapture::~PreviewCapture()
{
	// Removing the callback waits for a running one: libobs holds the same
	// lock while it calls them.
	obs_remove_main_rendered_callback(onMainRendered, this);
	obs_enter_graphics();
	if (stagingSurface)
		gs_stagesurface_destroy(stagingSurface);
	if (textureRender)
		gs_texrender_destroy(textureRender);
	obs_leave_graphics();
	if (capturedCanvas)
		obs_canvas_release(capturedCanvas);
	obs_source_dec_showing(capturedSource);
	obs_source_release(capturedSource);
}

QImage PreviewCapture::takePreviewFrame(obs_canvas_t *canvas)
{
	if (canvas != capturedCanvas)
		switchCanvas(canvas);
	frameRequested.store(true, std::memory_order_relaxed);
	QImage finished;
	std::lock_guard<std::mutex> guard(imageLock);
	latestImage.swap(finished);
	return finished;
}

void PreviewCapture::switchCanvas(obs_canvas_t *canvas)
{
	obs_video_info info = {};
	if (canvas && !obs_canvas_get_video_info(canvas, &info))
		info = {};
	obs_canvas_t *newCanvas = canvas ? obs_canvas_get_ref(canvas) : nullptr;

	obs_enter_graphics();
	obs_canvas_t *oldCanvas = capturedCanvas;
	capturedCanvas = newCanvas;
	canvasInfo = info;
	// A frame staged from the old picture would show it once more.
	frameStaged = false;
	obs_leave_graphics();

	// Outside the graphics context: the last reference tears the canvas
	// and its video mix down, under libobs' own locks.
	if (oldCanvas)
		obs_canvas_release(oldCanvas);
}

void PreviewCapture::onMainRendered(void *param)
{
	auto *capture = static_cast<PreviewCapture *>(param);
	// libobs calls this after every mix it renders, private canvases
	// included; one pass per video frame is enough.
	const uint64_t frameTime = obs_get_video_frame_time();
	if (frameTime == capture->lastFrameTime)
		return;
	capture->lastFrameTime = frameTime;

	if (capture->frameStaged)
		capture->readStagedFrame();
	if (!capture->frameRequested.load(std::memory_order_relaxed) || obs_source_removed(capture->capturedSource))
		return;
	if (!renderBudget.takeRender(frameTime))
		return;
	capture->frameRequested.store(false, std::memory_order_relaxed);
	capture->renderPreview();
}

void PreviewCapture::readStagedFrame()
{
	uint8_t *data = nullptr;
	uint32_t lineSize = 0;
	if (gs_stagesurface_map(stagingSurface, &data, &lineSize)) {
		QImage image(previewWidth, previewHeight, QImage::Format_RGBX8888);
		const auto rowBytes = static_cast<size_t>(image.bytesPerLine());
		if (!image.isNull() && lineSize >= rowBytes) {
			for (int row = 0; row < previewHeight; row++)
				std::memcpy(image.scanLine(row), data + size_t(row) * lineSize, rowBytes);
			std::lock_guard<std::mutex> guard(imageLock);
			latestImage.swap(image);
		}
		gs_stagesurface_unmap(stagingSurface);
	}
	frameStaged = false;
}

// Retried on every render, so a failure now is not a failure for good.
bool PreviewCapture::createGraphicsObjects()
{
	if (!textureRender)
		textureRender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
	if (!stagingSurface)
		stagingSurface = gs_stagesurface_create(previewWidth, previewHeight, GS_RGBA);
	return textureRender && stagingSurface;
}

void PreviewCapture::renderPreview()
{
	const uint32_t width = capturedCanvas ? canvasInfo.base_width : obs_source_get_width(capturedSource);
	const uint32_t height = capturedCanvas ? canvasInfo.base_height : obs_source_get_height(capturedSource);
	if (width == 0 || height == 0 || !createGraphicsObjects())
		return;

	gs_texrender_reset(textureRender);
	if (!gs_texrender_begin_with_color_space(textureRender, previewWidth, previewHeight, GS_CS_SRGB))
		return;
	vec4 black;
	vec4_set(&black, 0.0f, 0.0f, 0.0f, 1.0f);
	gs_clear(GS_CLEAR_COLOR, &black, 0.0f, 0);

	const PreviewViewport viewport = letterboxViewport(width, height);
	gs_set_viewport(viewport.x, viewport.y, viewport.width, viewport.height);
	gs_ortho(0.0f, float(width), 0.0f, float(height), -100.0f, 100.0f);

	// The picture replaces the black background instead of blending over it.
	gs_blend_state_push();
	gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
	if (capturedCanvas)
		obs_render_canvas_texture(capturedCanvas);
	else
		obs_source_video_render(capturedSource);
	gs_blend_state_pop();

	gs_texrender_end(textureRender);
	gs_stage_texture(stagingSurface, gs_texrender_get_texture(textureRender));
	frameStaged = true;
}
