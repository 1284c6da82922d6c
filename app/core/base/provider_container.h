// The container that owns every cell and controller for the program's life.
// A provider is a stateless description (a constant) of how to build one
// instance; the container builds it on first use. Tests make a fresh container.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace zuno {

class ProviderContainer;
class PluginRegistry;
class Clock;
struct AppSettings;

template<class T>
struct Provider {
    const char *name;
    std::function<std::unique_ptr<T>(ProviderContainer &)> create;
};

// What the container is built on: the host's plug-ins, the clock and the build settings.
struct AppEnvironment {
    PluginRegistry *plugins = nullptr;
    Clock *clock = nullptr;
    const AppSettings *settings = nullptr;
};

class ProviderContainer {
public:
    explicit ProviderContainer(AppEnvironment env);
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    PluginRegistry &plugins() const { return *env_.plugins; }
    Clock &clock() const { return *env_.clock; }
    const AppSettings &settings() const { return *env_.settings; }
    const AppEnvironment &environment() const { return env_; }

    template<class T>
    T &get(const Provider<T> &p)
    {
        if (auto it = index_.find(&p); it != index_.end())
            return *static_cast<T *>(entries_[it->second].ptr);
        if (building_.count(&p))
            throw std::logic_error(std::string("provider cycle at ") + p.name);
        building_[&p] = true;
        std::unique_ptr<T> made;
        try {
            made = p.create(*this);
        } catch (...) {
            building_.erase(&p);
            throw;
        }
        building_.erase(&p);
        return *static_cast<T *>(adopt(&p, made.release(), [](void *v) { delete static_cast<T *>(v); }));
    }

    // Replaces a provider's instance before its first use (tests).
    template<class T>
    void override(const Provider<T> &p, std::unique_ptr<T> instance)
    {
        if (index_.count(&p))
            throw std::logic_error(std::string("provider already built: ") + p.name);
        adopt(&p, instance.release(), [](void *v) { delete static_cast<T *>(v); });
    }

    template<class T>
    bool built(const Provider<T> &p) const
    {
        return index_.count(&p) != 0;
    }

private:
    struct Entry {
        const void *key;
        void *ptr;
        void (*destroy)(void *);
    };
    void *adopt(const void *key, void *ptr, void (*destroy)(void *));

    AppEnvironment env_;
    std::vector<Entry> entries_; // creation order; destroyed in reverse
    std::unordered_map<const void *, std::size_t> index_;
    std::unordered_map<const void *, bool> building_;
};

} // namespace zuno
