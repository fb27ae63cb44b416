/*
 * Keeps open MCP sessions under random ids, limited in number and in idle time. No timer runs:
 * stale sessions are dropped whenever `open` or `find` is called, and `open` then evicts more
 * while the store is full. One mutex guards the map, and `expire_idle` and `evict_one` must be
 * called with it held. Sessions are shared, so one removed from the map lives on while a request
 * still uses it.
 */
#include "plumewise/framework/mcp/http_session_store.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "mcp/mcp_log.hpp"
#include "plumewise/framework/log/framework_log.hpp"

namespace plumewise::framework::mcp {

namespace {

// A session id is all a client shows to act in its session: it must not be guessable.
std::string new_session_id() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    // The call may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from what is already filled.
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::system_error(errno, std::system_category(), "getrandom");
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char byte : bytes) {
        // High half first: 0x3f becomes "3f", and the 16 bytes make 32 characters.
        id.push_back(kHex[byte >> 4]);
        id.push_back(kHex[byte & 0xf]);
    }
    return id;
}

}  // namespace

HttpSessionStore::HttpSessionStore(HttpSessionLimits limits) : limits_(std::move(limits)) {}

std::string HttpSessionStore::open(std::shared_ptr<McpSession> session) {
    const auto now = limits_.now();
    const std::lock_guard lock(mutex_);
    // Idle sessions go first, so that a live one is evicted only if the store is still full.
    expire_idle(now);
    while (!sessions_.empty() && sessions_.size() >= limits_.max_sessions) evict_one();
    std::string id = new_session_id();
    sessions_.emplace(id, Entry{.session = std::move(session), .last_used = now});
    return id;
}

std::shared_ptr<McpSession> HttpSessionStore::find(std::string_view id) {
    const auto now = limits_.now();
    const std::lock_guard lock(mutex_);
    expire_idle(now);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return nullptr;
    found->second.last_used = now;
    found->second.used_since_open = true;
    return found->second.session;
}

bool HttpSessionStore::close(std::string_view id) {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return false;
    sessions_.erase(found);
    return true;
}

void HttpSessionStore::expire_idle(std::chrono::steady_clock::time_point now) {
    std::erase_if(sessions_, [&](const auto& item) { return now - item.second.last_used >= limits_.idle_timeout; });
}

// A client that crashed or a script that never ends its sessions must not lock out the next
// client: a session never used after it was opened is the likeliest to be abandoned.
void HttpSessionStore::evict_one() {
    // The store must not be empty here. A session opened a second ago and never used goes before a
    // used one that has been silent for an hour.
    const auto victim = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& left, const auto& right) {
        if (left.second.used_since_open != right.second.used_since_open) return !left.second.used_since_open;
        return left.second.last_used < right.second.last_used;
    });
    log::log_debug(kMcpLogTarget, std::string("MCP: the session store is full; ending the session silent the longest") +
                                 (victim->second.used_since_open ? "" : " (never used after initialize)"));
    sessions_.erase(victim);
}

}  // namespace plumewise::framework::mcp
