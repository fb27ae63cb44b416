#include "plumewise/framework/mcp/http_session_store.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace plumewise::framework::mcp {

namespace {

// A session id is all a client shows to act in its session: it must not be guessable.
std::string new_session_id() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::system_error(errno, std::system_category(), "getrandom");
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char byte : bytes) {
        id.push_back(kHex[byte >> 4]);
        id.push_back(kHex[byte & 0xf]);
    }
    return id;
}

}  // namespace

HttpSessionStore::HttpSessionStore(HttpSessionLimits limits) : limits_(std::move(limits)) {}

std::optional<std::string> HttpSessionStore::open(std::shared_ptr<McpSession> session) {
    const auto now = limits_.now();
    const std::lock_guard lock(mutex_);
    expire_idle(now);
    if (sessions_.size() >= limits_.max_sessions) return std::nullopt;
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

}  // namespace plumewise::framework::mcp
