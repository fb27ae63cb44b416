#pragma once

// The https client of an apply run and the one way its requests are sent: every failure becomes
// a fetch error whose text names what was fetched.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "plumewise/foundation/http/client.hpp"
#include "plumewise/foundation/http/web_url.hpp"

namespace plumewise::core::managed {

/// Why a fetch gave nothing, and whether signing in would help (a credential problem, HTTP 401).
struct FetchError {
    std::string message;
    bool sign_in = false;

    bool operator==(const FetchError&) const = default;
};

template <class T>
using Fetched = std::variant<T, FetchError>;

/// The time a state or report request may take; also the connection limit.
inline constexpr std::chrono::seconds kManagedRequestLimit{30};
/// An artifact may take this long in all, but never stall longer than kManagedRequestLimit.
inline constexpr std::chrono::minutes kManagedArtifactLimit{15};
/// The largest artifact downloaded: 512 MiB.
inline constexpr std::size_t kMaxArtifactBytes = 512 * 1024 * 1024;

/// Two clients with the same rules (https only, the managed redirect policy, the product's user
/// agent, TLS always verified) and different time limits.
struct ManagedClients {
    foundation::http::Client requests;   ///< the state and the report
    foundation::http::Client artifacts;  ///< skill archives, which may be large
};

/// Throws std::exception when https can't be set up (libcurl missing).
ManagedClients build_managed_clients();

using ManagedClientBuilder = std::function<ManagedClients()>;

/// Sends `request` and reads at most `limit` body bytes. Failures: "can't fetch <label>: <error>",
/// "fetching <label> failed with HTTP <status>" (signing in helps for 401 only), "<label> is
/// larger than <n> MiB" (a declared length refused before the body is read), "can't read <label>:
/// <error>".
Fetched<foundation::http::Response> send_managed_request(const foundation::http::Client& client,
                                                        foundation::http::Request request, std::string_view label,
                                                        std::size_t limit);

/// The host a waiting line names: "state.example.com", with ":<port>" for a port that is not
/// the scheme's own.
std::string shown_host(const foundation::http::WebUrl& url);

/// The same, the body streamed into `destination` (replaced only once complete); a file that
/// can't be written gives "can't write <label>: <error>".
Fetched<foundation::http::Response> download_managed_file(const foundation::http::Client& client,
                                                         foundation::http::Request request, std::string_view label,
                                                         std::size_t limit, const std::filesystem::path& destination);

}  // namespace plumewise::core::managed
