/*
 * Makes a program's version line, such as `tool 1.2.0 (abc1234)`. The commit is added only if it
 * looks like a git hash; otherwise the line holds just name and version.
 */
#include "plumewise/framework/help/version_text.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "plumewise/framework/log/framework_log.hpp"
#include "plumewise/foundation/text/debug_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::help {

namespace {

std::string_view trim(std::string_view text) { return foundation::text::trim_ascii_white_space(text); }

// The commit to show, or none; an unusable one is reported each time the text is made.
std::optional<std::string_view> usable_commit(const std::optional<std::string>& git_sha) {
    if (!git_sha) return std::nullopt;
    // The result is a view into the caller's string and must not outlive it.
    const std::string_view commit = trim(*git_sha);
    // A blank commit counts as absent and gives no warning.
    if (commit.empty()) return std::nullopt;
    const bool hex = std::all_of(commit.begin(), commit.end(),
                                 [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    // A full SHA-1 hash has 40 hex digits and shorter forms are accepted down to 7, so `abc12` is
    // left out with a warning.
    if (hex && commit.size() >= 7 && commit.size() <= 40) return commit;
    log::log_warning(log::kAppLogTarget,
                     fmt::format("ERR_VERSION_SHA_001: invalid git sha short {} (len={}, hex={}); omitting from version output",
                                 foundation::text::debug_quoted(commit), commit.size(), hex));
    return std::nullopt;
}

}  // namespace

std::string format_version_text(std::string_view name, std::string_view version,
                                const std::optional<std::string>& git_sha) {
    if (const auto commit = usable_commit(git_sha)) return fmt::format("{} {} ({})", name, version, *commit);
    return fmt::format("{} {}", name, version);
}

}  // namespace plumewise::framework::help
