/*
 * Builds the argument lists for git and reads back what git prints: its version, its ref listings
 * and its error text. Nothing here starts a process; the lists hold everything after the program
 * name, and global options come before the subcommand because git accepts them only there. The
 * functions are free of shared state, so each result depends on the arguments alone.
 */
#include "plumewise/core/storage/git_commands.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/http/url.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::storage {

namespace {

using foundation::text::trim_ascii_white_space;

// Refuses two transports for the one command they are given to: ext runs a program named in the
// URL, and file reads local paths.
const std::vector<std::string> kNoUnsafeTransports{"-c", "protocol.ext.allow=never", "-c", "protocol.file.allow=never"};
// Files come out byte for byte, whatever the user's line-end settings.
const std::vector<std::string> kPlainLineEnds{"-c", "core.autocrlf=false", "-c", "core.eol=lf"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// An unsigned 32-bit decimal with an optional leading "+"; the error text when it is none.
std::optional<std::uint32_t> parse_u32(std::string_view text, std::string& error) {
    // One plus sign is dropped, so "+12" gives 12, while "++1" still fails because from_chars
    // takes no sign for an unsigned value.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Tested before the from_chars result, which would report an empty text as an invalid digit. A
    // lone "+" lands here too.
    if (text.empty()) {
        error = "cannot parse integer from empty string";
    } else if (failure == std::errc::result_out_of_range) {
        // The end pointer matters as much as the error code: from_chars stops quietly at the first
        // other character, so "39x" reads 39 and is refused only because text is left over.
        error = "number too large to fit in target type";
    } else if (failure != std::errc() || end != text.data() + text.size()) {
        error = "invalid digit found in string";
    } else {
        return value;
    }
    return std::nullopt;
}

std::string lower(std::string_view text) { return foundation::text::to_lower_ascii(text); }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(), [text](std::string_view needle) { return text.find(needle) != text.npos; });
}

}  // namespace

std::string GitVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

GitVersion parse_git_version(std::string_view text) {
    std::istringstream words{std::string(text)};
    std::string git, version, number;
    // Only the first three words are read, so a vendor note set off by a blank, as in "git version
    // 2.39.3 (vendor)", stays unread.
    if (!(words >> git >> version >> number) || git != "git" || version != "version") {
        throw ServiceError::custom("Unexpected git version format: " + std::string(text));
    }
    // A vendor note may follow the number without a blank: "2.39.3(vendor)".
    const std::string_view piece = trim_ascii_white_space(std::string_view(number).substr(0, number.find('(')));
    const std::vector<std::string_view> parts = foundation::text::split(piece, '.');
    if (parts.size() < 2) throw ServiceError::custom("Invalid git version format: " + std::string(piece));

    // Major and minor must parse, but the patch part is optional: "2.45" and "2.45.rc1" both give
    // 2.45.0, while "2.x" throws.
    GitVersion parsed;
    std::string error;
    const std::optional<std::uint32_t> major = parse_u32(parts[0], error);
    if (!major) throw ServiceError::custom("Failed to parse git major version: " + error);
    const std::optional<std::uint32_t> minor = parse_u32(parts[1], error);
    if (!minor) throw ServiceError::custom("Failed to parse git minor version: " + error);
    parsed.major = *major;
    parsed.minor = *minor;
    // A Windows build says "2.45.1.windows.1": the parts after the patch number do not count.
    if (parts.size() > 2) parsed.patch = parse_u32(parts[2], error).value_or(0);
    return parsed;
}

std::vector<std::string> git_clone_args(std::string_view url, std::string_view dir, const std::optional<std::string>& branch,
                                        const std::optional<std::string>& tag) {
    std::vector<std::string> args = joined({kNoUnsafeTransports, kPlainLineEnds, {"clone", "--depth=1", "--quiet"}});
    // A branch wins when both are given, the same choice ls_remote_ref_patterns makes, so a
    // resolved commit and a clone refer to the same ref.
    if (const std::optional<std::string>& ref = branch ? branch : tag) {
        args.push_back("--branch");
        args.push_back(*ref);
    }
    // The "--" ends the options, so a URL or folder that starts with a dash is not read as one.
    return joined({args, {"--single-branch", "--no-tags", "--", std::string(url), std::string(dir)}});
}

// Fetches the whole history but writes no work files, which leaves a later checkout free to pick
// any commit in it.
std::vector<std::string> git_full_clone_args(std::string_view url, std::string_view dir) {
    return joined({kNoUnsafeTransports, kPlainLineEnds,
                   {"clone", "--quiet", "--no-checkout", "--no-tags", "--", std::string(url), std::string(dir)}});
}

// The full ref name keeps a branch and a tag of the same name apart.
std::vector<std::string> git_checkout_ref_args(std::string_view name, bool is_branch) {
    return {"checkout", (is_branch ? "refs/heads/" : "refs/tags/") + std::string(name)};
}

// The line-end settings are given again because a "-c" option lasts for one git process and the
// clone does not store it.
std::vector<std::string> git_checkout_detach_args(std::string_view commit) {
    return joined({kPlainLineEnds, {"checkout", "--quiet", "--detach", std::string(commit)}});
}

std::vector<std::string> git_ls_remote_args(std::string_view url, const std::vector<std::string>& patterns) {
    return joined({kNoUnsafeTransports, {"ls-remote", "--", std::string(url)}, patterns});
}

std::vector<std::string> ls_remote_ref_patterns(const std::optional<std::string>& branch, const std::optional<std::string>& tag) {
    if (branch) return {"refs/heads/" + *branch};
    // For tag "v1" this asks for "refs/tags/v1" and "refs/tags/v1^{}". On an annotated tag the
    // first names the tag object and the second the commit it points to.
    if (tag) return {"refs/tags/" + *tag, "refs/tags/" + *tag + "^{}"};
    return {"HEAD"};
}

// Reads lines of an id, a tab and a ref name into a map from ref to id. Lines without a tab or
// with an empty field are passed over, and a repeated ref keeps its last id.
std::map<std::string, std::string> parse_ls_remote_output(std::string_view output) {
    std::map<std::string, std::string> refs;
    for (std::string_view line : foundation::text::split(output, '\n')) {
        const std::vector<std::string_view> fields = foundation::text::split(line, '\t');
        if (fields.size() < 2) continue;
        const std::string_view id = trim_ascii_white_space(fields[0]);
        const std::string_view ref = trim_ascii_white_space(fields[1]);
        if (!id.empty() && !ref.empty()) refs[std::string(ref)] = std::string(id);
    }
    return refs;
}

bool is_git_network_error(std::string_view stderr_text) {
    const std::string text = lower(stderr_text);
    if (contains_any(text, {"network", "connection", "timeout", "unable to access", "failed to connect", "connection refused",
                            "name resolution", "could not resolve host"})) {
        return true;
    }
    // "RPC failed; HTTP 503 curl 22" passes this test, while "RPC failed; HTTP 403 curl 22" does
    // not: a 4xx answer is a refusal that another try would not change, although the text mentions
    // curl as well.
    if (contains_any(text, {"rpc failed"}) && !contains_any(text, {"http 4"}) && contains_any(text, {"http 5", "curl "})) {
        return true;
    }
    return contains_any(text, {"early eof", "remote end hung up", "recv failure", "send failure"});
}

std::string redact_url_credentials(std::string_view url) { return foundation::http::redact_url(url); }

}  // namespace plumewise::core::storage
