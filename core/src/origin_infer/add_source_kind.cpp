/*
 * Decides which kind of source an add request names. An explicit type settles it by itself, except
 * that "local" still separates a zip from a folder; without one, the text is classified.
 */
#include "plumewise/core/origin_infer/add_source_kind.hpp"

#include <filesystem>

#include "plumewise/core/origin_infer/source_text.hpp"

namespace plumewise::core::origin_infer {

namespace {

using Kind = AddSourceKind::Kind;

// Case-sensitive, as the fetch's own archive test.
AddSourceKind local_kind(std::string_view source) {
    const bool zip = std::filesystem::path(source).extension() == ".zip";
    return {zip ? Kind::LocalZip : Kind::LocalFolder, std::string(source)};
}

}  // namespace

AddSourceKind classify_source_url(std::string_view source) {
    // The order matters: an entry on disk wins, so a folder named "pdf" hides the skill id "pdf".
    // Text that fits nothing ends as a local path, even though no such entry was found.
    if (path_entry_exists(source)) return local_kind(source);
    if (looks_like_skill_id(source)) return {Kind::Registry, std::string(source)};
    if (const std::optional<RemoteUrlKind> remote = remote_url_kind(source)) {
        if (*remote == RemoteUrlKind::ZipArchive) refuse_zip_url_userinfo(source);
        return {*remote == RemoteUrlKind::ZipArchive ? Kind::ZipUrl : Kind::Git, std::string(source)};
    }
    return local_kind(source);
}

AddSourceKind resolve_add_source_kind(std::string_view source, const std::optional<std::string>& source_type) {
    if (source_type == "registry") return {Kind::Registry, std::string(source)};
    if (source_type == "github" || source_type == "git") return {Kind::Git, std::string(source)};
    if (source_type == "local") return local_kind(source);
    // No type, or one not listed above, falls back to classification without an error.
    return classify_source_url(source);
}

}  // namespace plumewise::core::origin_infer
