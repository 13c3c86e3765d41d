// One call of a component (or of nobody) that an exception aborts alone: the error is logged and
// the frame goes on. Every part of the runtime calls into the game through it.
#pragma once

#include <exception>

namespace Engine {

class SceneComponent;

namespace detail {
// Logs "Error in <type> <what>: <message>" (no type for nobody, no message for a non-standard throw).
void LogCallFailure(const SceneComponent* c, const char* what, const char* message);

template <class Fn>
void Guarded(const SceneComponent* c, const char* what, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        LogCallFailure(c, what, e.what());
    } catch (...) {
        LogCallFailure(c, what, nullptr);
    }
}
}  // namespace detail

}  // namespace Engine
