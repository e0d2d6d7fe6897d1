#include "storage/engine_variables.h"

namespace tarnwick {

EngineState engine;

}  // namespace tarnwick
