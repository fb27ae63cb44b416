/*
 * Opens a shared library at the first symbol lookup and resolves names in it, holding one mutex
 * from the handle check to the lookup.
 */
#include "plumewise/foundation/platform/on_demand_library.hpp"

#include <dlfcn.h>

#include <string>

namespace plumewise::foundation::platform {

void* OnDemandLibrary::symbol(const char* name) {
    const std::lock_guard lock(mutex_);
    if (handle_ == nullptr) {
        // A failed open leaves the handle null, so the next call tries again.
        handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw OnDemandLibraryError(soname_, ::dlerror());
    }
    void* found = ::dlsym(handle_, name);
    if (found == nullptr) throw OnDemandLibraryError(soname_, std::string("no symbol ") + name);
    return found;
}

}  // namespace plumewise::foundation::platform
