/*
 * Holds the text tests that tell skill ids, remote URLs, scp-like addresses and local paths apart,
 * and the refusals that explain what a source may not contain. The tests answer with a value and
 * do not throw on text that fails to match, so callers can try them in turn. The two refuse
 * functions throw a validation error, and URLs they quote are redacted first.
 */
#include "plumewise/core/origin_infer/source_text.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <filesystem>
#include <regex>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"
#include "plumewise/foundation/http/url.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::origin_infer {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

bool looks_like_skill_id(std::string_view text) {
    if (text.find_first_of("\\:") != std::string_view::npos) return false;
    static const std::regex pattern("^[a-zA-Z0-9_-]+(/[a-zA-Z0-9_-]+)?(@[a-zA-Z0-9_.-]+)?$");
    return std::regex_match(text.begin(), text.end(), pattern);
}

std::pair<std::string, std::optional<std::string>> split_skill_reference(std::string_view text) {
    const auto at = text.find('@');
    if (at == std::string_view::npos) return {std::string(text), std::nullopt};
    return {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

std::optional<RemoteUrlKind> remote_url_kind(std::string_view text) {
    const auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return std::nullopt;
    const std::string scheme = foundation::text::to_lower_ascii(parsed->scheme());
    if (scheme != "git" && scheme != "http" && scheme != "https") return std::nullopt;
    return ends_with(foundation::text::to_lower_ascii(parsed->encoded_path()), ".zip") ? RemoteUrlKind::ZipArchive
                                                                   : RemoteUrlKind::GitRepository;
}

bool path_entry_exists(std::string_view text) {
    std::error_code ignored;
    // symlink_status does not follow the link, so a dangling link counts as an entry. Any error,
    // such as denied access, counts as no entry.
    return std::filesystem::symlink_status(std::filesystem::path(text), ignored).type() !=
           std::filesystem::file_type::not_found && !ignored;
}

std::string global_checkout_advice(std::string_view clone, std::string_view skill_folder) {
    return "The global skills keep no manifest in which to name one's folder; check the repository out and add "
           "that folder instead, for example:\n  " + std::string(clone) + " && plumewise skill add <folder>/" +
           std::string(skill_folder) + " --global";
}

bool looks_like_scp_address(std::string_view text) {
    static const std::regex pattern("^[^/@:\\s]+@[^/:\\s]+:.+$");
    return std::regex_match(text.begin(), text.end(), pattern);
}

std::string ssh_url_of_scp_address(std::string_view address) {
    const std::size_t colon = address.find(':');
    const std::string_view path = address.substr(colon + 1);
    return "ssh://" + std::string(address.substr(0, colon)) + (path.starts_with('/') ? "" : "/") + std::string(path);
}

std::optional<std::string> ssh_address_read_as_path(std::string_view source) {
    const bool ssh_url = foundation::text::to_lower_ascii(source.substr(0, 6)) == "ssh://";
    // Gives a hint only for an ssh address that names nothing on disk; an existing entry really is
    // a local path.
    if ((!ssh_url && !looks_like_scp_address(source)) || path_entry_exists(source)) return std::nullopt;
    const std::string url = ssh_url ? std::string(source) : ssh_url_of_scp_address(source);
    return "'" + std::string(source) + "' is read as a local path, and no such path exists; to add a git repository "
           "over ssh, give its ssh:// URL with --source-type git: `plumewise skill add " + url + " --source-type git`";
}

void refuse_unread_git_url_parts(std::string_view url, FolderAdvice advice) {
    const auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed) return;
    const std::string shown = foundation::http::redact_url(url);
    std::string hint = "; give a skill's folder as `subdir` in its skill-project.toml entry, as in "
                       "`pdf = { origin = { type = \"git\", url = \"...\", subdir = \"skills/pdf\" } }`";
    if (advice == FolderAdvice::GlobalCheckout) {
        // The example command needs a URL that can be cloned, so the refused query and fragment
        // are cut from a copy, while `shown` still has the URL as it was given.
        boost::urls::url bare(*parsed);
        bare.remove_query().remove_fragment();
        hint = ". " + global_checkout_advice("git clone " + foundation::http::redact_url(bare.buffer()) + " <folder>",
                                             "<skill folder>");
    }
    // The fragment is tested first, so a URL with both faults reports only that one.
    if (parsed->has_fragment()) {
        throw ServiceError::validation("The fragment '#" + std::string(parsed->encoded_fragment()) +
                                       "' of git URL '" + shown + "' is not read" + hint);
    }
    for (const auto& param : parsed->params()) {
        // The first key other than `branch` ends the loop with an error; its value plays no part.
        if (param.key == "branch") continue;
        throw ServiceError::validation("The query parameter '" + std::string(param.key) + "' of git URL '" +
                                       shown + "' is not read (only `branch` is)" + hint);
    }
}

void refuse_zip_url_userinfo(std::string_view url) {
    if (std::optional<std::string> refusal = model::zip_url_refusal(url)) throw ServiceError::validation(*refusal);
}

}  // namespace plumewise::core::origin_infer
