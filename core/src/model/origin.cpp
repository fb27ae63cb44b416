/*
 * Writes origins and Git refs as JSON and as debug text, and reads their kinds back from tags,
 * keys and indices. Writing visits the origin's variant with a writer that has an overload for
 * each alternative, so a new alternative does not compile until both writers handle it. The kinds
 * go through name tables that are indexed by the enum value when writing and searched when
 * reading; a name or an index outside them throws a validation error.
 */
#include "plumewise/core/model/origin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::core::model {

namespace {

// The position of a name is the numeric value of its Origin::Kind, and below of its GitRef::Kind.
// Tables and enums must keep the same order, or kinds are written and read under each other's
// names.
constexpr std::array<std::string_view, 4> kOriginTags = {"git", "local", "zip-url", "repository"};
constexpr std::array<std::string_view, 4> kGitRefKinds = {"default", "branch", "tag", "commit"};

// Lists the options in table order: an unknown ref kind `x` gives "unknown variant `x`, expected
// one of `default`, `branch`, `tag`, `commit`".
template <std::size_t N>
[[noreturn]] void throw_unknown_variant(std::string_view name, const std::array<std::string_view, N>& expected) {
    std::string list;
    for (std::string_view option : expected) list += (list.empty() ? "`" : ", `") + std::string(option) + "`";
    throw ServiceError::validation(fmt::format("unknown variant `{}`, expected one of {}", name, list));
}

template <std::size_t N>
std::optional<std::size_t> index_of(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

std::string debug_path(const std::optional<std::filesystem::path>& path) {
    return path ? "Some(" + foundation::text::debug_quoted(path->string()) + ")" : "None";
}

std::optional<std::string> version_text(const RepositoryOrigin& origin) {
    if (!origin.version) return std::nullopt;
    return origin.version->to_string();
}

// Adds the fields of one origin to an object that holds its type already. Optional fields without
// a value are left out, not written as null.
struct JsonWriter {
    // Being a reference, it can be written through by the const operators; the object must outlive
    // the visit.
    nlohmann::ordered_json& out;

    void operator()(const GitOrigin& git) const {
        out["url"] = git.url;
        // The default branch shows as no `ref` key at all, so GitRef::to_json is called here only
        // for a ref with a name.
        if (!git.ref.is_default()) out["ref"] = git.ref.to_json();
        if (git.subdir) out["subdir"] = foundation::text::path_to_utf8(*git.subdir);
    }
    void operator()(const LocalOrigin& local) const {
        out["path"] = foundation::text::path_to_utf8(local.path);
        if (local.editable) out["editable"] = true;
    }
    void operator()(const ZipUrlOrigin& zip) const { out["url"] = zip.url; }
    void operator()(const RepositoryOrigin& repository) const {
        out["repo"] = repository.repo;
        out["skill"] = repository.skill;
        if (auto version = version_text(repository)) out["version"] = *version;
    }
};

// Unlike JsonWriter, it shows fields that are unset or at their default too, such as `subdir:
// None` or `editable: false`.
struct DebugWriter {
    std::string operator()(const GitOrigin& git) const {
        return "Git { url: " + foundation::text::debug_quoted(git.url) + ", ref: " + debug_string(git.ref) +
               ", subdir: " + debug_path(git.subdir) + " }";
    }
    std::string operator()(const LocalOrigin& local) const {
        return "Local { path: " + foundation::text::debug_quoted(local.path.string()) +
               ", editable: " + (local.editable ? "true" : "false") + " }";
    }
    std::string operator()(const ZipUrlOrigin& zip) const { return "ZipUrl { url: " + foundation::text::debug_quoted(zip.url) + " }"; }
    std::string operator()(const RepositoryOrigin& repository) const {
        return "Repository { repo: " + foundation::text::debug_quoted(repository.repo) + ", skill: " + foundation::text::debug_quoted(repository.skill) +
               ", version: " + foundation::text::debug_optional(version_text(repository)) + " }";
    }
};

}  // namespace

nlohmann::ordered_json GitRef::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // A single key named after the kind: the branch main becomes {"branch":"main"}.
    out[std::string(git_ref_kind_name(kind_))] = name_;
    return out;
}

// The index is not checked, so `kind` must be one of the enum's own values. The view points to a
// string literal and stays valid.
std::string_view git_ref_kind_name(GitRef::Kind kind) { return kGitRefKinds[static_cast<std::size_t>(kind)]; }

bool is_full_commit_id(std::string_view text) {
    // Git writes a SHA-1 object id as 40 hex digits and a SHA-256 one as 64; a shortened id is not
    // accepted.
    if (text.size() != 40 && text.size() != 64) return false;
    // The character is taken as unsigned because isxdigit is undefined for negative values other
    // than EOF.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string_view origin_tag(Origin::Kind kind) { return kOriginTags[static_cast<std::size_t>(kind)]; }

nlohmann::ordered_json Origin::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // ordered_json keeps the order of insertion, so setting the type before the visit puts it
    // ahead of the other fields.
    out["type"] = origin_tag(kind());
    std::visit(JsonWriter{out}, value_);
    return out;
}

// Plain nlohmann::json sorts its keys, so the type no longer comes first: a Git origin with all
// its fields gives ref, subdir, type, url.
nlohmann::json serialize_origin_json(const Origin& origin) { return nlohmann::json(origin.to_json()); }

std::string debug_string(const Origin& origin) { return std::visit(DebugWriter{}, origin.value()); }

std::string debug_string(const GitRef& ref) {
    // These names differ from the JSON keys in kGitRefKinds but follow the same enum order.
    static constexpr std::array<const char*, 4> names = {"DefaultBranch", "Branch", "Tag", "Commit"};
    std::string text = names[static_cast<std::size_t>(ref.kind())];
    if (!ref.is_default()) text += "(" + foundation::text::debug_quoted(ref.name()) + ")";
    return text;
}

Origin::Kind origin_kind_from_tag(std::string_view tag) {
    if (auto index = index_of(tag, kOriginTags)) return static_cast<Origin::Kind>(*index);
    // Being [[noreturn]], this call lets the function end without a return value.
    throw_unknown_variant(tag, kOriginTags);
}

Origin::Kind origin_kind_from_index(std::int64_t index) {
    // Compared as signed numbers, so a negative index is refused instead of wrapping to a large
    // one.
    if (index >= 0 && index < static_cast<std::int64_t>(kOriginTags.size())) return static_cast<Origin::Kind>(index);
    // The bound of 4 is part of the text and has to follow the size of kOriginTags.
    throw ServiceError::validation(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < 4", index));
}

GitRef::Kind git_ref_kind_from_key(std::string_view key) {
    if (auto index = index_of(key, kGitRefKinds)) return static_cast<GitRef::Kind>(*index);
    throw_unknown_variant(key, kGitRefKinds);
}

// A bare string can only mean the default branch, since the other kinds need a name: `tag` throws
// and asks for a map such as { tag = "<name>" }, and an unknown word throws from
// git_ref_kind_from_key already.
GitRef git_ref_from_string(std::string_view text) {
    GitRef::Kind kind = git_ref_kind_from_key(text);
    if (kind != GitRef::Kind::Default) {
        // {0} uses the one argument three times, and the doubled braces print as single ones.
        throw ServiceError::validation(fmt::format("invalid type: string \"{0}\", expected a map that names the {0}, "
                                                   "such as {{ {0} = \"<name>\" }}",
                                                   text));
    }
    return GitRef::default_branch();
}

}  // namespace plumewise::core::model
