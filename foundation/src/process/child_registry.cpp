#include "process/child_registry.hpp"

#include <unordered_set>

namespace plumewise::foundation::process {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<pid_t> children;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

std::unique_lock<std::mutex> lock_child_registry() { return std::unique_lock(registry().mutex); }

void register_waited_child(pid_t pid) { registry().children.insert(pid); }

bool is_waited_child(pid_t pid) { return registry().children.contains(pid); }

void forget_waited_child(pid_t pid) {
    const auto lock = lock_child_registry();
    registry().children.erase(pid);
}

}  // namespace plumewise::foundation::process
