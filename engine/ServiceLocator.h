// The services the platform implements behind the engine's and the game's interfaces (saved
// games, adverts, notifications, ...), one of each interface, found by its type.
#pragma once

#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>

namespace Engine {

class ServiceLocator {
public:
    // Installs (or replaces, or with null removes the use of) the service of interface T.
    template <class T> void Set(std::shared_ptr<T> service) { _services[typeid(T)] = std::move(service); }
    // The service of interface T, or null when none is installed.
    template <class T> T* Get() const {
        auto it = _services.find(typeid(T));
        return it == _services.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> _services;
};

}  // namespace Engine
