#pragma once

// Small pieces the managed apply run, the status and the managed commands share.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/managed/managed_settings.hpp"
#include "plumewise/core/managed/managed_state_error.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/http/client.hpp"

namespace plumewise::core::managed {

/// What the requests of one apply run share: the configured source and, when the credential
/// command gave one, the value of the Authorization header.
struct ManagedHttpContext {
    ManagedSource source;
    std::optional<std::string> credential;  ///< e.g. "Bearer tok"
};

/// A request of `method` for `url`. The credential goes with it, as a secret header bound to the
/// source's origin (so no redirect carries it elsewhere), only when `url` is on that origin;
/// never for a path source.
foundation::http::Request managed_request(const ManagedHttpContext& context, foundation::http::Method method,
                                         std::string url);

/// "<what> is larger than <limit in whole MiB, rounded down> MiB".
std::string too_large_message(std::string_view what, std::size_t limit_bytes);

/// This user's kept refusals below `data_dir`; throws like read_refusals.
Refusals read_user_refusals(const std::filesystem::path& data_dir);

/// The core error for a managed-state error: Settings as Config, every other kind as Validation,
/// the message being the error's display text.
ServiceError managed_error_to_service_error(const ManagedStateError& error);

/// Whether an agent's administrator-level settings hold this program's session-start hook.
struct SessionHookProbe {
    using Check = std::function<bool(std::string_view agent_key, std::string_view hook_id)>;

    std::filesystem::path program;  ///< the running program's path
    Check check;
};

}  // namespace plumewise::core::managed
