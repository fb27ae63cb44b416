#pragma once

// What the SOURCE of `skill add` names, with or without `--source-type`.

#include <optional>
#include <string>
#include <string_view>

namespace plumewise::core::origin_infer {

struct AddSourceKind {
    enum class Kind { LocalZip, LocalFolder, Git, ZipUrl, Registry };
    Kind kind;
    std::string source;  ///< SOURCE as given

    friend bool operator==(const AddSourceKind&, const AddSourceKind&) = default;
};

/// An existing path is local (LocalZip when its extension is exactly "zip"); else a skill
/// identifier is Registry; else a git, http or https URL is ZipUrl or Git; anything else is local.
AddSourceKind classify_source_url(std::string_view source);

/// "registry" gives Registry, "github" and "git" give Git, "local" gives LocalZip or LocalFolder by
/// the extension whether the path exists or not; without a type, or with another one (refused by
/// the command's own checks), classify_source_url.
AddSourceKind resolve_add_source_kind(std::string_view source, const std::optional<std::string>& source_type);

}  // namespace plumewise::core::origin_infer
