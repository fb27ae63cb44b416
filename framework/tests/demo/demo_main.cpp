// The framework's example application. Set DEMO_EXTRA_COMMAND to a path key ("repo/ls") to
// register one more command, and DEMO_SELF_INSTALL_URL to a release host to give it the `self`
// commands and the install doctor checks.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "demo_commands.hpp"
#include "plumewise/framework/command/app_errors.hpp"

using namespace plumewise::framework;

namespace {

command::CommandPath path_of_key(const std::string& key) {
    std::vector<std::string> segments;
    for (std::size_t start = 0, slash = 0; slash != std::string::npos; start = slash + 1) {
        slash = key.find('/', start);
        segments.push_back(key.substr(start, slash - start));
    }
    return std::get<command::CommandPath>(command::CommandPath::from_segments(segments));
}

std::optional<app::App> build_app() {
    try {
        app::AppBuilder builder = demo::demo_builder();
        if (const char* extra = std::getenv("DEMO_EXTRA_COMMAND")) {
            builder.command(path_of_key(extra), demo::bare_command(extra));
        }
        if (const char* host = std::getenv("DEMO_SELF_INSTALL_URL")) {
            builder.self_install({.source = self_install::HttpReleaseSource{.base_url = host, .latest_url = std::nullopt},
                                  .asset_template = "{app}-{target}.{ext}"});
        }
        return builder.build();
    } catch (const std::exception& error) {
        std::cerr << "error: " << error.what() << "\n";
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<app::App> app = build_app();
    if (!app) return 1;
    try {
        app->run(std::vector<std::string>(argv, argv + argc));
        return 0;
    } catch (const command::UsageError&) {
        return 1;  // already printed
    } catch (const std::exception& error) {
        std::cerr << "Error: " << error.what() << "\n";
        return 1;
    }
}
