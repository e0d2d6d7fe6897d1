#include "storage/engine_variables.h"

namespace tarnwick {

EngineVariables engine;

}  // namespace tarnwick
