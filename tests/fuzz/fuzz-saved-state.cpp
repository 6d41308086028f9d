// SPDX-License-Identifier: GPL-2.0-or-later
// A long randomised run over the save data a scene collection can hold for
// Tandrel: every key of ours and some others, with values of every type
// (deep objects, long strings, lists of anything, extreme numbers). Loading
// must not crash (the sanitizer tree runs this too), must give values inside
// their ranges, and what it gives must save and load back unchanged. The
// seed is fixed, so a failure repeats; TANDREL_FUZZ_SEED and
// TANDREL_FUZZ_ROUNDS choose others.
#include "control/saved-state.hpp"
#include "fuzz-run.hpp"

#include <obs.hpp>

#include <QCoreApplication>
#include <QDir>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace {

// object() draws from these with replacement, so one save can miss most of them, or set the same
// key twice, in which case the later value replaces the earlier one.
const char *const stateKeys[] = {"folder",         "pattern",  "follow",  "preview_video", "preview_audio",
				 "dashboard_size", "audio",    "encoder", "file_type",     "recording_defaults_101",
				 "video_encoder",  "selected", "names",   "run_folders",   "uuid",
				 "unknown"};
const char *const elementKeys[] = {"uuid", "pattern", "folder", "other"};

// All draws come from one engine, so their order decides the data: adding, removing or moving a
// draw changes everything a given seed produces after it. The standard leaves the distribution's
// exact mapping to the library, so a seed names the same run only within one implementation.
class Generator {
public:
	explicit Generator(uint64_t seed) : engine(seed) {}

	OBSDataAutoRelease saveData()
	{
		OBSDataAutoRelease data = obs_data_create();
		// One save in ten puts a value of any type where the loader expects its object, including
		// a number or a list; the rest get an object with our keys.
		if (chance(10))
			setRandom(data, "tandrel_v1", 0);
		else
			obs_data_set_obj(data, "tandrel_v1", object(stateKeys, std::size(stateKeys), 0));
		return data;
	}

private:
	bool chance(int percent) { return int(below(100)) < percent; }
	// Both ends of the distribution are inclusive, hence the - 1: below(3) gives 0, 1 or 2. The
	// limit must be at least 1, because 0 wraps around and allows any 64-bit number.
	uint64_t below(uint64_t limit) { return std::uniform_int_distribution<uint64_t>(0, limit - 1)(engine); }

	template <size_t N> const char *pick(const char *const (&keys)[N]) { return keys[below(N)]; }

	OBSDataAutoRelease object(const char *const *keys, size_t keyCount, int depth)
	{
		OBSDataAutoRelease out = obs_data_create();
		// The + 1 lets the count run from an empty object up to keyCount draws.
		const uint64_t members = below(keyCount + 1);
		for (uint64_t i = 0; i < members; i++)
			setRandom(out, keys[below(keyCount)], depth);
		return out;
	}

	void setRandom(obs_data_t *data, const char *key, int depth)
	{
		// Cases 5 and 6 are the ones that nest, and each passes depth + 1. From depth 3 only cases
		// 0 to 4 can be drawn, which is what ends the recursion.
		switch (below(depth < 3 ? 7 : 5)) {
		case 0:
			obs_data_set_string(data, key, text().toUtf8().constData());
			break;
		case 1:
			obs_data_set_int(data, key, integer());
			break;
		case 2:
			obs_data_set_double(data, key, real());
			break;
		case 3:
			obs_data_set_bool(data, key, chance(50));
			break;
		case 4:
			obs_data_set_string(data, key, "");
			break;
		case 5:
			// The parent takes its own reference, so the temporary can release its one at the end
			// of the statement. The array case below works the same way.
			obs_data_set_obj(data, key, object(elementKeys, std::size(elementKeys), depth + 1));
			break;
		default:
			obs_data_set_array(data, key, array(depth + 1));
			break;
		}
	}

	OBSDataArrayAutoRelease array(int depth)
	{
		OBSDataArrayAutoRelease out = obs_data_array_create();
		// Two lists in a hundred get 2000 to 4999 elements, the others 0 to 11.
		const uint64_t count = chance(2) ? 2000 + below(3000) : below(12);
		for (uint64_t i = 0; i < count; i++) {
			OBSDataAutoRelease element = obs_data_create();
			const uint64_t members = below(3);
			for (uint64_t m = 0; m < members; m++) {
				const char *key = pick(elementKeys);
				// Strings dominate so that many elements look like real entries and get past the
				// loader's first checks. The depth test keeps lists at depth 3 from nesting
				// further.
				if (depth < 3 && chance(5))
					setRandom(element, key, depth);
				else
					obs_data_set_string(element, key, text().toUtf8().constData());
			}
			obs_data_array_push_back(out, element);
		}
		return out;
	}

	QString text()
	{
		// QChar(0xD83D) is half of a surrogate pair. It has no UTF-8 form, so toUtf8() has to drop
		// or replace it before the text reaches the save data.
		static const QString pieces[] = {
			QStringLiteral("/"),    QStringLiteral("\\"),       QStringLiteral(".."),
			QStringLiteral(" "),    QStringLiteral("{source}"), QStringLiteral("takes"),
			QStringLiteral("C:"),   QStringLiteral("\u00e9"),   QStringLiteral("\U0001F600"),
			QString(QChar(0xD83D)), QStringLiteral("\t"),       QStringLiteral("uuid-1")};
		// One text in a hundred is a single run of 100000 to 199999 characters.
		if (chance(1))
			return QString(int(100000 + below(100000)), QLatin1Char('x'));
		QString out;
		// Now and then past the longest naming override kept.
		const uint64_t count = chance(5) ? 100 + below(200) : below(20);
		for (uint64_t i = 0; i < count; i++)
			out += pieces[below(std::size(pieces))];
		return out;
	}

	long long integer()
	{
		// The last two values straddle the top of a 32-bit int: 2147483648 turns negative if it is
		// narrowed without a check.
		static const long long edges[] = {0,
						  1,
						  2,
						  3,
						  9,
						  10,
						  11,
						  -1,
						  std::numeric_limits<long long>::min(),
						  std::numeric_limits<long long>::max(),
						  2147483647LL,
						  2147483648LL};
		// The cast comes before the subtraction because below() is unsigned: a draw of 5 must give
		// -15, not a huge number. This half covers -20 to 19.
		return chance(50) ? edges[below(std::size(edges))] : static_cast<long long>(below(40)) - 20;
	}

	double real()
	{
		// NaN compares false with every bound, so a check such as "below the minimum or above the
		// maximum" lets it through. 2.999999 becomes 2 when truncated but 3 when rounded, on
		// either side of the card size limit.
		static const double edges[] = {0.5,
					       9.5,
					       -0.5,
					       1e300,
					       -1e300,
					       std::numeric_limits<double>::infinity(),
					       -std::numeric_limits<double>::infinity(),
					       std::nan(""),
					       2.999999};
		return edges[below(std::size(edges))];
	}

	std::mt19937_64 engine;
};

// Why the loaded state is unsound, or nothing when it is sound.
QString fault(const SavedCollectionState &state, const PluginSettings &defaults)
{
	const PluginSettings &s = state.settings;
	if (s.cardSize < 0 || s.cardSize > 2)
		return QStringLiteral("card size %1").arg(s.cardSize);
	// The enums are compared as integers because a bad load could leave a value that matches no
	// enumerator.
	if (int(s.audio) < 0 || int(s.audio) > 2)
		return QStringLiteral("audio mode %1").arg(int(s.audio));
	if (!s.encoder.followsObs() && s.encoder.encoderId().trimmed() != s.encoder.encoderId())
		return QStringLiteral("encoder \"%1\"").arg(s.encoder.name().left(80));
	if (int(s.fileType) < 0 || int(s.fileType) > int(FileType::MatchObs))
		return QStringLiteral("file type %1").arg(int(s.fileType));
	if (state.runFolders.size() > maxRunFolders)
		return QStringLiteral("%1 run folders").arg(state.runFolders.size());
	// Counting every folder within the whole list is quadratic, so the size check above has to
	// come first. Messages keep 80 characters, since a value may be enormous.
	for (const QString &folder : state.runFolders) {
		if (folder.isEmpty() || QDir::isRelativePath(folder) || state.runFolders.count(folder) != 1)
			return QStringLiteral("run folder \"%1\"").arg(folder.left(80));
	}
	// A pattern exactly maxNamingOverrideLength long is sound; the length is in UTF-16 units, so
	// an emoji counts as two.
	for (auto it = state.namingOverrides.cbegin(); it != state.namingOverrides.cend(); ++it) {
		const QString &pattern = it.value();
		if (it.key().isEmpty() || pattern.isEmpty() || pattern.size() > maxNamingOverrideLength ||
		    pattern != pattern.trimmed())
			return QStringLiteral("naming override \"%1\"").arg(pattern.left(80));
	}
	if (state.selectedUuids.contains(QString()))
		return QStringLiteral("an empty selected uuid");

	// The round trip compares two loaded states, not the raw data, because loading may rightly
	// correct or drop bad values. Once corrected, they must stay as they are. The same defaults go
	// into both loads, so a difference can only come from saving or loading.
	OBSDataAutoRelease saved = obs_data_create();
	storeSavedState(saved, state);
	const SavedCollectionState again = loadSavedState(saved, defaults);
	if (again.settings != state.settings)
		return QStringLiteral("saving and loading again changed the settings");
	if (again.selectedUuids != state.selectedUuids)
		return QStringLiteral("saving and loading again changed the selection");
	if (again.namingOverrides != state.namingOverrides)
		return QStringLiteral("saving and loading again changed the naming overrides");
	if (again.runFolders != state.runFolders)
		return QStringLiteral("saving and loading again changed the run folders");
	return QString();
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	const uint64_t seed = environmentNumber("TANDREL_FUZZ_SEED", 20261216);
	const uint64_t rounds = environmentNumber("TANDREL_FUZZ_ROUNDS", 20000);
	PluginSettings defaults;
	defaults.folder = QStringLiteral("/home/editor/Videos");
	defaults.pattern = QStringLiteral("{source}_{date}_{time}");

	Generator generate(seed);
	// The engine runs on from round to round, so a failing round can't be started directly: repeat
	// the seed with at least that many rounds plus one.
	for (uint64_t round = 0; round < rounds; round++) {
		OBSDataAutoRelease data = generate.saveData();
		const QString problem = fault(loadSavedState(data, defaults), defaults);
		if (!problem.isEmpty()) {
			// The JSON text belongs to data, so it is copied while data is alive. It is cut to
			// 2000 bytes, which may hide the end of a long list.
			const QByteArray json = QByteArray(obs_data_get_json(data)).left(2000);
			std::fprintf(stderr, "FAIL round %llu (seed %llu): %s\nsave data: %s\n",
				     static_cast<unsigned long long>(round), static_cast<unsigned long long>(seed),
				     problem.toUtf8().constData(), json.constData());
			return 1;
		}
	}
	std::printf("fuzz-saved-state: %llu save data with seed %llu, every state sound\n",
		    static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(seed));
	return 0;
}
