/*
 * Collects in memory what a plug-in registers, for the host to read back. The plug-in calls
 * AddEntry through the cache for a class and interface pair, then fills the dictionary it gets
 * through Put; Get finds the data again by the same pair, key and type. The dictionaries belong to
 * the registry, so pointers to them end with it.
 */
#include "embedding/plugin_registry.h"

#include <cstring>

namespace tarnwick {

namespace {

TwResult TW_CALL Put(TwDict* self, int32_t type, const void* data, int32_t length, const char* key) {
  // Null data is accepted only with length 0, which stores an empty text.
  if (key == nullptr || (data == nullptr && length != 0) || length < 0) {
    return TW_E_NO_INTERFACE;
  }
  auto* dict = reinterpret_cast<PluginRegistry::Dict*>(self);
  // Exceptions are turned into a code here because the caller is a plug-in behind a C interface.
  try {
    const char* bytes = static_cast<const char*>(data);
    // Length 0 stores a terminated text.
    std::string value = length == 0 ? std::string(bytes != nullptr ? bytes : "")
                                    : std::string(bytes, static_cast<size_t>(length));
    // The bytes are copied, so the plug-in may free its own afterwards. A second Put under the
    // same key replaces both type and value.
    dict->values[key] = {type, std::move(value)};
  } catch (...) {
    return TW_E_OUT_OF_MEMORY;
  }
  return TW_OK;
}

const TwDictOps kDictOps = {Put};

}  // namespace

bool SameGuid(const TwGuid& a, const TwGuid& b) noexcept {
  return std::memcmp(&a, &b, sizeof(TwGuid)) == 0;
}

PluginRegistry::PluginRegistry() {
  static const TwRegistryCacheOps ops = {AddEntry};
  cache_.face.ops = &ops;
  cache_.registry = this;
  pluginDict_.face.ops = &kDictOps;
}

TwResult TW_CALL PluginRegistry::AddEntry(TwRegistryCache* self, TwDict*, const TwGuid* classId,
                                  const TwGuid* iid, TwDict** entry) {
  if (entry == nullptr) return TW_E_NO_INTERFACE;
  *entry = nullptr;
  if (classId == nullptr || iid == nullptr) return TW_E_NO_INTERFACE;
  PluginRegistry* registry = reinterpret_cast<Cache*>(self)->registry;
  // A repeated pair gets its existing dictionary back, so each pair has one entry and Get can stop
  // at the first match.
  for (const auto& existing : registry->entries_) {
    if (SameGuid(existing->classId, *classId) && SameGuid(existing->iid, *iid)) {
      *entry = &existing->dict.face;
      return TW_OK;
    }
  }
  try {
    auto added = std::make_unique<Entry>();
    added->classId = *classId;
    added->iid = *iid;
    added->dict.face.ops = &kDictOps;
    *entry = &added->dict.face;
    // Each entry is allocated on its own, so the dictionary pointer just handed out stays valid
    // while the list grows.
    registry->entries_.push_back(std::move(added));
  } catch (...) {
    *entry = nullptr;
    return TW_E_OUT_OF_MEMORY;
  }
  return TW_OK;
}

bool PluginRegistry::Get(const TwGuid& classId, const TwGuid& iid, int32_t type,
                         const std::string& key, std::string* data) const {
  for (const auto& entry : entries_) {
    if (!SameGuid(entry->classId, classId) || !SameGuid(entry->iid, iid)) continue;
    auto it = entry->dict.values.find(key);
    // A key stored under another type counts as absent, and *data is left untouched.
    if (it == entry->dict.values.end() || it->second.first != type) return false;
    *data = it->second.second;
    return true;
  }
  return false;
}

}  // namespace tarnwick
