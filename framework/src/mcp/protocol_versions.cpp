/*
 * Decides which MCP protocol versions are recognised and which one an initialize request gets.
 */
#include "plumewise/framework/mcp/protocol_versions.hpp"

#include <algorithm>

#include "mcp/mcp_log.hpp"
#include "plumewise/framework/log/framework_log.hpp"

namespace plumewise::framework::mcp {

bool is_known_protocol_version(std::string_view version) {
    return std::find(kKnownProtocolVersions.begin(), kKnownProtocolVersions.end(), version) !=
           kKnownProtocolVersions.end();
}

// Versions are named year first, so text order is age order. An unknown older text passes too,
// hence the separate known check below.
bool is_legacy_protocol_version(std::string_view version) { return version < kLatestProtocolVersion; }

std::string_view negotiate_protocol_version(const std::optional<std::string_view>& requested) {
    // The latest version is not offered here: asking for it gets the newest legacy one.
    if (requested && is_known_protocol_version(*requested) && is_legacy_protocol_version(*requested))
        return *requested;
    log::log_debug(kMcpLogTarget,
                   "client requested a protocol version unavailable over initialize; falling back to a supported version");
    return kNewestLegacyProtocolVersion;
}

}  // namespace plumewise::framework::mcp
