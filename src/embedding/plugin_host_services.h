// A host's services in the plug-in kit's form: the value and player services as C operation
// tables over a HostServices, and the callback object through which an instance requests
// them. The five reserved interfaces are refused. The player services answer a request for the
// globals version when the host keeps a count of changes to its globals.
#pragma once

#include "host/host_services.h"
#include "tarnwick/plugin_kit.h"

namespace tarnwick {

class KitHostInterfaces {
 public:
  explicit KitHostInterfaces(HostServices* host) noexcept;
  KitHostInterfaces(const KitHostInterfaces&) = delete;
  KitHostInterfaces& operator=(const KitHostInterfaces&) = delete;

  TwHostCallback* callback() noexcept { return &callback_.face; }

  // Each face starts with the kit's view of it, so a pointer to the face is the interface
  // pointer the plug-in holds; the rest leads back to the host.
  struct ValueFace {
    TwValueServices face;
    HostServices* host;
  };
  struct GlobalsVersionFace {
    TwGlobalsVersion face;
    HostServices* host;
  };
  struct PlayerFace {
    TwPlayerServices face;
    HostServices* host;
    TwUnknown* callInterface;
    GlobalsVersionFace* globalsVersion;
  };
  struct CallInterfaceFace {
    TwUnknown face;
    HostServices* host;
  };
  struct CallbackFace {
    TwHostCallback face;
    ValueFace* values;
    PlayerFace* player;
  };

 private:
  ValueFace values_;
  PlayerFace player_;
  CallInterfaceFace callInterface_;
  GlobalsVersionFace globalsVersion_;
  CallbackFace callback_;
};

}  // namespace tarnwick
