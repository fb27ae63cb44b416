#include "plumewise/core/origin_infer/source_text.hpp"

#include <boost/url/parse.hpp>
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
    return std::filesystem::symlink_status(std::filesystem::path(text), ignored).type() !=
           std::filesystem::file_type::not_found && !ignored;
}

void refuse_unread_git_url_parts(std::string_view url) {
    const auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed) return;
    const std::string shown = foundation::http::redact_url(url);
    const std::string hint = "; give a skill's folder as `subdir` in its skill-project.toml entry, as in "
                             "`pdf = { origin = { type = \"git\", url = \"...\", subdir = \"skills/pdf\" } }`";
    if (parsed->has_fragment()) {
        throw ServiceError::validation("The fragment '#" + std::string(parsed->encoded_fragment()) +
                                       "' of git URL '" + shown + "' is not read" + hint);
    }
    for (const auto& param : parsed->params()) {
        if (param.key == "branch") continue;
        throw ServiceError::validation("The query parameter '" + std::string(param.key) + "' of git URL '" +
                                       shown + "' is not read (only `branch` is)" + hint);
    }
}

void refuse_zip_url_userinfo(std::string_view url) {
    if (std::optional<std::string> refusal = model::zip_url_refusal(url)) throw ServiceError::validation(*refusal);
}

}  // namespace plumewise::core::origin_infer
