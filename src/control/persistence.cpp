// The dashboard's selection and naming overrides in the scene collection's
// save data, under "tandrel_v1".
#include "frontend-callbacks.hpp"

#include "../ui/dock.hpp"

#include <obs.h>

namespace {

constexpr const char *saveKey = "tandrel_v1";
constexpr int maxOverrideLength = 256;

// Owns one obs_data_t reference for the length of a scope.
class DataRef {
public:
	explicit DataRef(obs_data_t *owned) : data(owned) {}
	~DataRef() { obs_data_release(data); }
	DataRef(const DataRef &) = delete;
	DataRef &operator=(const DataRef &) = delete;
	obs_data_t *get() const { return data; }

private:
	obs_data_t *data;
};

class ArrayRef {
public:
	explicit ArrayRef(obs_data_array_t *owned) : array(owned) {}
	~ArrayRef() { obs_data_array_release(array); }
	ArrayRef(const ArrayRef &) = delete;
	ArrayRef &operator=(const ArrayRef &) = delete;
	obs_data_array_t *get() const { return array; }

private:
	obs_data_array_t *array;
};

QString readString(obs_data_t *data, const char *key)
{
	return QString::fromUtf8(obs_data_get_string(data, key));
}

template <typename Visit> void forEachElement(obs_data_t *data, const char *key, Visit visit)
{
	ArrayRef array(obs_data_get_array(data, key));
	const size_t count = obs_data_array_count(array.get());
	for (size_t i = 0; i < count; i++) {
		DataRef element(obs_data_array_item(array.get(), i));
		visit(element.get());
	}
}

} // namespace

void onSave(obs_data_t *saveData, bool saving, void *dock)
{
	auto *owner = static_cast<Dock *>(dock);
	if (saving)
		owner->saveTo(saveData);
	else
		owner->loadFrom(saveData);
}

void Dock::saveTo(obs_data_t *saveData) const
{
	DataRef state(obs_data_create());

	ArrayRef selected(obs_data_array_create());
	for (const QString &uuid : selectedUuids) {
		DataRef element(obs_data_create());
		obs_data_set_string(element.get(), "uuid", uuid.toUtf8().constData());
		obs_data_array_push_back(selected.get(), element.get());
	}
	obs_data_set_array(state.get(), "selected", selected.get());

	ArrayRef names(obs_data_array_create());
	for (auto it = namingOverrides.cbegin(); it != namingOverrides.cend(); ++it) {
		DataRef element(obs_data_create());
		obs_data_set_string(element.get(), "uuid", it.key().toUtf8().constData());
		obs_data_set_string(element.get(), "pattern", it.value().toUtf8().constData());
		obs_data_array_push_back(names.get(), element.get());
	}
	obs_data_set_array(state.get(), "names", names.get());

	obs_data_set_obj(saveData, saveKey, state.get());
}

void Dock::loadFrom(obs_data_t *saveData)
{
	selectedUuids.clear();
	targets.clear();
	availableItems.clear();
	generation++;
	closePage();
	syncDashboard();
	namingOverrides.clear();
	runCounter = 0;
	resultText.clear();

	obs_data_t *stored = obs_data_get_obj(saveData, saveKey);
	DataRef state(stored ? stored : obs_data_create());

	forEachElement(state.get(), "selected", [this](obs_data_t *element) {
		const QString uuid = readString(element, "uuid");
		if (!uuid.isEmpty())
			selectedUuids.insert(uuid);
	});
	forEachElement(state.get(), "names", [this](obs_data_t *element) {
		const QString uuid = readString(element, "uuid");
		const QString pattern = readString(element, "pattern").trimmed().left(maxOverrideLength);
		if (!uuid.isEmpty() && !pattern.isEmpty())
			namingOverrides.insert(uuid, pattern);
	});
}
