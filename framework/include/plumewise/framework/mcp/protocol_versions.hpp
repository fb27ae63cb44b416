#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace plumewise::framework::mcp {

/// The protocol revisions the server speaks, oldest first.
inline constexpr std::array<std::string_view, 5> kKnownProtocolVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
/// The revision the server announces; initialize never agrees on it.
inline constexpr std::string_view kLatestProtocolVersion = "2026-07-28";
/// The newest revision that the initialize handshake can agree on.
inline constexpr std::string_view kNewestLegacyProtocolVersion = "2025-11-25";

bool is_known_protocol_version(std::string_view version);
/// Legacy revisions use the initialize handshake and sessions: those before the latest one.
bool is_legacy_protocol_version(std::string_view version);
/// The version initialize agrees on when a client asks for `requested` (none: it asked for none).
std::string_view negotiate_protocol_version(const std::optional<std::string_view>& requested);

}  // namespace plumewise::framework::mcp
