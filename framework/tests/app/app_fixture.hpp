/*
 * Builds the command paths, command entries and self-install settings that the app tests start
 * from, so a test spells out just what it varies. A lambda passed to app_command is wrapped in a
 * LambdaHandler, which the entry shares and the application calls when the command runs. The
 * functions are inline because several test files include them.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plumewise/framework/app/app_builder.hpp"
#include "plumewise/framework/command/run_context.hpp"

namespace plumewise::framework::fixtures {

/// The path a "/"-joined key spells.
inline command::CommandPath path_of(const std::string& key) {
    std::vector<std::string> segments;
    // The final segment is cut while slash is npos, and the condition then ends the loop. For
    // "cli/spec", the first round cuts "cli" at slash 3; the second starts at 4, finds no slash
    // and takes "spec".
    for (std::size_t start = 0, slash = 0; slash != std::string::npos; start = slash + 1) {
        slash = key.find('/', start);
        segments.push_back(key.substr(start, slash - start));
    }
    // Throws if the segments do not form a valid path, so a mistyped key fails the test at once.
    return std::get<command::CommandPath>(command::CommandPath::from_segments(segments));
}

/// A handler that runs `body`.
class LambdaHandler final : public command::CommandHandler {
public:
    using Body = std::function<void(spec::ValidatedArgs, command::RunContext&)>;
    explicit LambdaHandler(Body body) : body_(std::move(body)) {}
    void run(spec::ValidatedArgs args, command::RunContext& context) override { body_(std::move(args), context); }

private:
    Body body_;
};

/// An application command with id `id` whose handler runs `body` (by default: nothing).
inline command::CommandEntry app_command(std::string id, spec::CommandSpec spec = {.summary = "an application command"},
                                         LambdaHandler::Body body = [](spec::ValidatedArgs, command::RunContext&) {}) {
    return command::CommandEntry{.id = std::move(id),
                                 .spec = std::make_shared<const spec::CommandSpec>(std::move(spec)),
                                 .handler = std::make_shared<LambdaHandler>(std::move(body)),
                                 .validator = {},
                                 .expose_mcp = true};
}

/// Self-install settings that pass the checks.
inline self_install::SelfInstallSettings usable_self_install() {
    return {.source = self_install::GithubReleaseSource{.repo = "owner/demo", .api_base = std::nullopt},
            .tag_prefix = "v",
            .asset_template = "{app}-{target}.{ext}"};
}

}  // namespace plumewise::framework::fixtures
