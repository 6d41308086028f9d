// SPDX-License-Identifier: GPL-2.0-or-later
// The recording process the killed-recording test kills: a real headless
// libobs recording every clip of killedTakes at once into the folder given,
// from a looping media file, until it is killed. It says on standard output
// when each clip started ("started <index> <steady-clock ns>"), where it
// writes ("working <index> <working file>") and, once every clip's writer
// has video, "recording".
#include "engine/clip-recording.hpp"
#include "engine/scene-renderer.hpp"
#include "headless-obs.hpp"
#include "killed-takes.hpp"

#include <obs.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

constexpr size_t takeCount = sizeof(killedTakes) / sizeof(killedTakes[0]);

void say(const QString &line)
{
	std::printf("%s\n", line.toUtf8().constData());
	std::fflush(stdout);
}

int fail(const QString &why)
{
	say(QStringLiteral("failed ") + why);
	return 1;
}

bool waitFor(const std::function<bool()> &ready, int seconds)
{
	for (int waited = 0; waited < seconds * 100; waited++) {
		if (ready())
			return true;
		QThread::msleep(10);
	}
	return ready();
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	if (argc != 3)
		return fail(QStringLiteral("usage: tandrel-take-recorder <output folder> <media file>"));
	const QString folder = QString::fromLocal8Bit(argv[1]);

	HeadlessObs obs;
	QString error;
	if (!obs.start(&error))
		return fail(error);
	registerSceneRenderer();

	obs_data_t *settings = obs_data_create();
	obs_data_set_string(settings, "local_file", argv[2]);
	obs_data_set_bool(settings, "is_local_file", true);
	obs_data_set_bool(settings, "looping", true);
	obs_source_t *camera = obs_source_create("ffmpeg_source", "Camera", settings, nullptr);
	obs_data_release(settings);
	obs_scene_t *stage = obs_scene_create("Stage");
	obs_scene_add(stage, camera);
	// On the main output, so that the media source plays and has a size.
	obs_set_output_source(0, obs_scene_get_source(stage));
	if (!waitFor([camera]() { return obs_source_get_width(camera) > 0; }, 30))
		return fail(QStringLiteral("the media source shows no video"));

	std::vector<std::unique_ptr<ClipRecording>> clips;
	for (size_t i = 0; i < takeCount; i++) {
		const KilledTake &take = killedTakes[i];
		NamingContext context;
		context.sourceName = QString::fromUtf8(take.name);
		context.sceneName = QStringLiteral("Stage");
		context.collectionName = QStringLiteral("Killed");
		context.startedAt = QDateTime::currentDateTime();
		context.sessionNumber = 1;
		context.clipNumber = 1;
		context.isScene = take.scene;
		auto clip = createClipRecording();
		obs_source_t *source = take.scene ? obs_scene_get_source(stage) : camera;
		if (!startClipRecording(*clip,
					{source,
					 {folder, context.sourceName, context, AudioMode::Silent,
					  EncoderChoice::SoftwareX264, take.type}},
					&error))
			return fail(QStringLiteral("%1: %2").arg(context.sourceName, error));
		// Its writer has its first frame from here on.
		say(QStringLiteral("started %1 %2").arg(i).arg(monotonicNow()));
		say(QStringLiteral("working %1 %2").arg(i).arg(clip->workingFile));
		clips.push_back(std::move(clip));
	}

	const bool allWriting = waitFor(
		[&clips]() {
			return std::all_of(clips.cbegin(), clips.cend(),
					   [](const auto &clip) { return clip->lastVideoPacketAt() != 0; });
		},
		60);
	if (!allWriting)
		return fail(QStringLiteral("not every clip wrote video"));
	say(QStringLiteral("recording"));
	// Until the test kills this process: nothing here ends a clip.
	for (;;)
		pause();
}
