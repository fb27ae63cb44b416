#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/framework/mcp/protocol_session.hpp"

namespace plumewise::framework::mcp {

using SessionClock = std::function<std::chrono::steady_clock::time_point()>;

/// How many sessions the HTTP transport keeps and for how long a silent one lives. Clients open
/// one session per connection to the server and keep it while they run; the cap bounds what
/// clients that never end theirs can hold, and a full store makes room for a new one.
struct HttpSessionLimits {
    std::size_t max_sessions = 64;
    std::chrono::seconds idle_timeout{30 * 60};
    SessionClock now = [] { return std::chrono::steady_clock::now(); };
};

/// The live sessions of the HTTP transport by id. Ids are 128 random bits from the operating
/// system's generator, written as 32 hex digits. Safe to use from several threads.
class HttpSessionStore {
public:
    explicit HttpSessionStore(HttpSessionLimits limits = {});

    /// Keeps `session` under a new id. When the live sessions fill the cap, the one silent the
    /// longest is ended first, preferring those not used since they were opened.
    std::string open(std::shared_ptr<McpSession> session);
    /// The session of `id`, which counts as used now; null when unknown, ended or expired.
    std::shared_ptr<McpSession> find(std::string_view id);
    /// Ends the session of `id`; false when there was none.
    bool close(std::string_view id);

private:
    struct Entry {
        std::shared_ptr<McpSession> session;
        std::chrono::steady_clock::time_point last_used;
        bool used_since_open = false;
    };

    void expire_idle(std::chrono::steady_clock::time_point now);
    void evict_one();

    HttpSessionLimits limits_;
    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> sessions_;
};

}  // namespace plumewise::framework::mcp
