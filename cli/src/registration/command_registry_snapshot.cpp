/*
 * Keeps one command registry for the whole process, behind a mutex, and hands out shared ownership
 * of it; readers get null until one is set.
 */
#include "plumewise/cli/registration/command_registry_snapshot.hpp"

#include <mutex>

namespace plumewise::cli::registration {

namespace {

std::mutex g_mutex;
std::shared_ptr<const framework::command::CommandRegistry> g_snapshot;

}  // namespace

void set_command_registry_snapshot(std::shared_ptr<const framework::command::CommandRegistry> registry) {
    const std::lock_guard lock(g_mutex);
    // The first non-null registry stays; later calls change nothing.
    if (!g_snapshot) g_snapshot = std::move(registry);
}

std::shared_ptr<const framework::command::CommandRegistry> command_registry_snapshot() {
    const std::lock_guard lock(g_mutex);
    return g_snapshot;
}

}  // namespace plumewise::cli::registration
