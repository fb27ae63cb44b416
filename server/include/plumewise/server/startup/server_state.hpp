#pragma once

// The one read-only record of a running HTTP server that every handler and the write guard get.

#include <chrono>
#include <filesystem>
#include <memory>

#include "plumewise/core/index/openai_embedding_provider.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::server::startup {

enum class ServedScope { Project, Global, Unconfigured };

struct ServerState {
    std::filesystem::path project_file;
    std::filesystem::path project_root;
    std::filesystem::path skills_dir;
    std::shared_ptr<core::service::PlumewiseService> service;
    std::chrono::system_clock::time_point started_at;
    bool writable = false;
    ServedScope scope = ServedScope::Unconfigured;
    /// The client of the provider that search and resolve make for each request.
    foundation::http::ClientOptions embedding_client = core::index::embedding_client_options();
};

/// The canonical form of `path` (absolute, links resolved), or `path` unchanged when it cannot
/// be resolved.
std::filesystem::path canonical_or_raw(const std::filesystem::path& path);

/// The state of a server over `service`: the project found from the service's project root
/// (canonical paths, scope Project), or, without one, "skill-project.toml", "." and the service's
/// skills folder with scope Global. The start time is now.
ServerState build_server_state(std::shared_ptr<core::service::PlumewiseService> service, bool writable);

}  // namespace plumewise::server::startup
