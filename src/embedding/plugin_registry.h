// The host's registration cache: what a plug-in class stores about itself when asked to
// register, one dictionary of typed entries per (class, interface).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/plugin_kit.h"

namespace tarnwick {

class PluginRegistry {
 public:
  PluginRegistry();
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  TwRegistryCache* cache() noexcept { return &cache_.face; }
  // The dictionary of the plug-in as a whole, passed along with the cache.
  TwDict* pluginDict() noexcept { return &pluginDict_.face; }

  // The bytes stored under `key` with entry type `type` for (classId, iid); false when
  // nothing was stored there (or under another type).
  bool Get(const TwGuid& classId, const TwGuid& iid, int32_t type, const std::string& key,
           std::string* data) const;

  struct Dict {
    TwDict face;  // first: the kit's view of the dictionary
    std::map<std::string, std::pair<int32_t, std::string>> values;  // key -> (type, bytes)
  };

 private:
  struct Entry {
    TwGuid classId;
    TwGuid iid;
    Dict dict;
  };
  struct Cache {
    TwRegistryCache face;  // first: the kit's view of the cache
    PluginRegistry* registry;
  };

  static TwResult TW_CALL AddEntry(TwRegistryCache* self, TwDict* pluginDict, const TwGuid* classId,
                                   const TwGuid* iid, TwDict** entry);

  Cache cache_;
  Dict pluginDict_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

bool SameGuid(const TwGuid& a, const TwGuid& b) noexcept;

}  // namespace tarnwick
