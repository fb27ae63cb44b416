#pragma once

// The browser console: one page, one script and one style sheet, compiled into the program and
// served at the root of the listening address.

#include <optional>
#include <string_view>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::console {

struct ConsoleAsset {
    std::string_view content_type;
    std::string_view bytes;
};

/// The console file a request path names ("/" and "/index.html" the page, "/app.js",
/// "/styles.css"), or none.
std::optional<ConsoleAsset> find_console_asset(std::string_view request_path);

/// GET of a console file: 200 with its bytes and only its content type; 404 with an empty body
/// for any other path.
framework::api::Handler serve_console_asset();

}  // namespace plumewise::server::console
