/*
 * Turns a call that threw into one log line, such as "Error in pointer event: bad index" when no
 * component is given.
 */
#include "engine/Guarded.h"

#include <string>

#include "engine/Log.h"
#include "engine/Scene.h"

namespace Engine {

void detail::LogCallFailure(const SceneComponent* c, const char* what, const char* message) {
    std::string line = std::string("Error in ") + (c ? c->TypeName() + " " : std::string()) + what;
    if (message) line += std::string(": ") + message;
    Log::Write(line);
}

}  // namespace Engine
