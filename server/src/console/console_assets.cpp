/*
 * Serves the console's embedded files from memory. A request path is reduced to a bare file name,
 * looked up among the embedded files, and answered with the file's bytes and a content type chosen
 * by that same name. A name that is not embedded gets an empty 404.
 */
#include "plumewise/server/console/console_assets.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "console/console_files.hpp"

namespace plumewise::server::console {

namespace {

struct ContentTypeOf {
    std::string_view name;
    std::string_view content_type;
};

constexpr std::array<ContentTypeOf, 3> kContentTypes = {{
    {"index.html", "text/html; charset=utf-8"},
    {"app.js", "application/javascript; charset=utf-8"},
    {"styles.css", "text/css; charset=utf-8"},
}};

std::string_view content_type_of(std::string_view name) {
    for (const ContentTypeOf& entry : kContentTypes) {
        if (entry.name == name) return entry.content_type;
    }
    // A file embedded without a row in the table above is still served, but under this generic
    // type.
    return "application/octet-stream";
}

}  // namespace

std::optional<ConsoleAsset> find_console_asset(std::string_view request_path) {
    request_path = request_path.substr(0, request_path.find('?'));
    // With slashes only, the search gives npos and min cuts it to the length, so "/" and "" both
    // leave an empty name, which means index.html. "//app.js?v=2" ends as "app.js".
    request_path.remove_prefix(std::min(request_path.find_first_not_of('/'), request_path.size()));
    const std::string_view name = request_path.empty() ? std::string_view("index.html") : request_path;
    for (const EmbeddedFile& file : embedded_console_files()) {
        if (file.name == name) return ConsoleAsset{.content_type = content_type_of(name), .bytes = file.bytes};
    }
    return std::nullopt;
}

framework::api::Handler serve_console_asset() {
    return [](framework::api::Request& request) {
        const std::optional<ConsoleAsset> asset = find_console_asset(request.path);
        if (!asset) return framework::api::Response::empty(404);
        framework::api::Response response{.status = 200, .body = std::string(asset->bytes)};
        response.set_header("Content-Type", std::string(asset->content_type));
        return response;
    };
}

}  // namespace plumewise::server::console
