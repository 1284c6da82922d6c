#include "core/base/provider_container.h"

namespace zuno {

ProviderContainer::ProviderContainer(AppEnvironment env) : env_(env) {}

ProviderContainer::~ProviderContainer()
{
    // Later instances may hold references to earlier ones: tear down in reverse.
    while (!entries_.empty()) {
        Entry e = entries_.back();
        entries_.pop_back();
        index_.erase(e.key);
        e.destroy(e.ptr);
    }
}

void *ProviderContainer::adopt(const void *key, void *ptr, void (*destroy)(void *))
{
    index_[key] = entries_.size();
    entries_.push_back({key, ptr, destroy});
    return ptr;
}

} // namespace zuno
