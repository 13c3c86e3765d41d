// A synchronous event: handlers run in subscription order; unsubscribing during a raise is safe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

namespace Engine {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;
    using Token = uint64_t;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // The key (usually the subscriber's `this`) lets a subscriber drop all of its handlers at once.
    Token Subscribe(Handler handler, const void* key = nullptr) {
        _entries.push_back({++_lastToken, key, std::move(handler), true});
        return _lastToken;
    }
    Token Subscribe(const void* key, Handler handler) { return Subscribe(std::move(handler), key); }

    void Unsubscribe(Token token) {
        for (auto& e : _entries)
            if (e.token == token) e.alive = false;
        Compact();
    }
    void UnsubscribeAll(const void* key) {
        for (auto& e : _entries)
            if (e.key == key) e.alive = false;
        Compact();
    }
    void Clear() {
        for (auto& e : _entries) e.alive = false;
        Compact();
    }

    // Handlers subscribed during a raise first run at the next raise; handlers removed during a
    // raise are not called any more.
    void Raise(Args... args) {
        const size_t count = _entries.size();
        ++_raising;
        try {
            for (size_t i = 0; i < count; ++i)
                if (_entries[i].alive) _entries[i].handler(args...);
        } catch (...) {
            --_raising;
            Compact();
            throw;
        }
        --_raising;
        Compact();
    }

    size_t Count() const {
        size_t n = 0;
        for (const auto& e : _entries) n += e.alive ? 1 : 0;
        return n;
    }
    bool Empty() const { return Count() == 0; }

private:
    struct Entry {
        Token token;
        const void* key;
        Handler handler;
        bool alive;
    };

    void Compact() {
        if (_raising > 0) return;
        std::erase_if(_entries, [](const Entry& e) { return !e.alive; });
    }

    // A deque keeps references to entries valid while handlers subscribe during a raise.
    std::deque<Entry> _entries;
    Token _lastToken = 0;
    int _raising = 0;
};

}  // namespace Engine
