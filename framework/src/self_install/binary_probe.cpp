/*
 * Runs an executable with `--version` and reads a version from what it prints. Both probes go
 * through version_output, which starts the child, turns its failures into std::runtime_error and
 * returns the output as text. probe_binary_version then accepts the first word that parses as a
 * version, wherever it stands. probe_own_version is strict: the first line must be the app name,
 * one space and a version, and output over its limit is an error.
 */
#include <stdexcept>
#include <string>

#include "plumewise/foundation/process/child_process.hpp"
#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// A --version text is a line or two; a program that prints more is cut, not waited on for ever.
constexpr std::size_t kProbeOutputLimit = 64 * 1024;
// This program prints one line.
constexpr std::size_t kOwnVersionOutputLimit = 4 * 1024;

// A fixed ASCII set, so the result does not depend on the locale and negative char values need no
// care.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// For "tool v1.4.2 (stable)" the word "tool" fails to parse and is passed over, then "v1.4.2"
// loses its "v" and is returned. Each round takes spaces or a word off the front, so the loop
// ends.
std::optional<foundation::semver::Version> first_version(std::string_view output) {
    while (!output.empty()) {
        while (!output.empty() && is_space(output.front())) output.remove_prefix(1);
        std::size_t end = 0;
        while (end < output.size() && !is_space(output[end])) ++end;
        std::string_view word = output.substr(0, end);
        output.remove_prefix(end);
        while (word.starts_with('v')) word.remove_prefix(1);
        // Reached for a word made only of "v" letters and after trailing white space.
        if (word.empty()) continue;
        try {
            return foundation::semver::Version::parse(word);
        } catch (const foundation::semver::SemverError&) {
        }
    }
    return std::nullopt;
}

// Whole seconds are shown as such, the rest in milliseconds, so nothing is rounded: 5000 gives
// "5s", 1500 gives "1500ms".
std::string limit_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + "s";
    return std::to_string(limit.count()) + "ms";
}


// The `--version` output of the executable at `path`, at most `output_limit` bytes of it; throws
// std::runtime_error when it does not run to a success, or prints more with `over_limit` Kill.
std::string version_output(const fs::path& path, std::chrono::milliseconds time_limit, std::size_t output_limit,
                           foundation::process::OverLimit over_limit) {
    const std::string shown = display_path(path);
    // A relative path gets a leading "./", so "tool" becomes "./tool": by convention, a name with
    // a slash in it is not searched for on PATH.
    foundation::process::ChildCommand command{.argv = {path.is_absolute() ? path.string() : (fs::path(".") / path).string(),
                                           "--version"},
                                  .stderr_mode = foundation::process::Output::Discard,
                                  .stdout_limit = output_limit,
                                  .over_limit = over_limit,
                                  .time_limit = time_limit};
    foundation::process::ChildResult result;
    try {
        result = foundation::process::run_child(command);
    } catch (const foundation::process::ProcessError& error) {
        // The runner finds no program in a file it may not execute.
        std::error_code ignored;
        // When the file does exist, the error is reported as a denied permission, because "not
        // found" would mislead the user. The error_code form of exists does not throw, and a
        // failed look counts as absent.
        const bool present = error.kind() == foundation::process::ProcessError::Kind::NotFound && fs::exists(path, ignored);
        const std::error_code reason = present ? std::make_error_code(std::errc::permission_denied) : error.error();
        throw std::runtime_error("cannot run " + shown + ": " + system_text(reason));
    }
    // Time and size limits are tested before the exit status, so that the message names the limit
    // that ended the run.
    if (result.ending == foundation::process::Ending::TimedOut) {
        throw std::runtime_error("cannot run " + shown + ": timed out after " + limit_text(time_limit));
    }
    if (result.ending == foundation::process::Ending::OutputTooLarge) {
        throw std::runtime_error(shown + " --version printed more than " + std::to_string(output_limit / 1024) + " KiB");
    }
    if (!result.status.success()) {
        throw std::runtime_error(shown + " --version exited with " + result.status.describe());
    }
    return foundation::text::to_utf8_lossy(result.out);
}

}  // namespace

foundation::semver::Version probe_binary_version(const fs::path& path, std::chrono::milliseconds time_limit) {
    const std::string output = version_output(path, time_limit, kProbeOutputLimit, foundation::process::OverLimit::KeepFirst);
    if (std::optional<foundation::semver::Version> version = first_version(output)) return *std::move(version);
    throw std::runtime_error(display_path(path) + " --version printed no version: " +
                             std::string(foundation::text::trim_unicode_white_space(output)));
}

foundation::semver::Version probe_own_version(const fs::path& path, std::string_view app_name,
                                              std::chrono::milliseconds time_limit) {
    const std::string output = version_output(path, time_limit, kOwnVersionOutputLimit, foundation::process::OverLimit::Kill);
    // Without a newline, find returns npos and substr keeps the whole text.
    std::string_view line = std::string_view(output).substr(0, output.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The space belongs to the prefix: with the app name "tool", the line "tool 1.2.3" matches and
    // "toolbox 1.2.3" does not.
    const std::string expected = std::string(app_name) + " ";
    if (line.starts_with(expected)) {
        // A rest of the line that does not parse ends in the same error as a wrong prefix. Unlike
        // in first_version, no leading "v" is removed before parsing.
        try {
            return foundation::semver::Version::parse(line.substr(expected.size()));
        } catch (const foundation::semver::SemverError&) {
        }
    }
    throw std::runtime_error(display_path(path) + " --version does not print \"" + expected + "<version>\" but: " +
                             std::string(foundation::text::trim_unicode_white_space(line)));
}

}  // namespace plumewise::framework::self_install
