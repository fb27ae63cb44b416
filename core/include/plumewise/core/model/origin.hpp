#pragma once

// Where a skill's content comes from. Stored in lock entries, manifest dependencies and the skill
// record. This header holds the record, its JSON form and the checks of its tag and ref that every
// reader shares; the TOML forms live beside it in their own file.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::core::model {

/// The ref a git origin follows: the repository's default branch, a branch, a tag or a commit.
class GitRef {
public:
    enum class Kind { Default, Branch, Tag, Commit };

    GitRef() = default;
    static GitRef default_branch() { return {}; }
    static GitRef branch(std::string name) { return {Kind::Branch, std::move(name)}; }
    static GitRef tag(std::string name) { return {Kind::Tag, std::move(name)}; }
    static GitRef commit(std::string id) { return {Kind::Commit, std::move(id)}; }

    Kind kind() const { return kind_; }
    bool is_default() const { return kind_ == Kind::Default; }
    /// The branch or tag name or the commit id; empty for the default branch.
    const std::string& name() const { return name_; }

    /// `{"branch": "main"}` and the like: one member named after the kind. Not for Default, which
    /// is written by leaving the ref out.
    nlohmann::ordered_json to_json() const;

    friend bool operator==(const GitRef&, const GitRef&) = default;

private:
    GitRef(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

    Kind kind_ = Kind::Default;
    std::string name_;
};

/// "default", "branch", "tag" or "commit".
std::string_view git_ref_kind_name(GitRef::Kind kind);

/// Exactly 40 or 64 hexadecimal digits, either case: the only commit text that may reach git or
/// name a cache entry.
bool is_full_commit_id(std::string_view text);

struct GitOrigin {
    std::string url;
    GitRef ref;
    std::optional<std::filesystem::path> subdir;  ///< none: the repository root
    friend bool operator==(const GitOrigin&, const GitOrigin&) = default;
};

struct LocalOrigin {
    std::filesystem::path path;
    bool editable = false;
    friend bool operator==(const LocalOrigin&, const LocalOrigin&) = default;
};

struct ZipUrlOrigin {
    std::string url;
    friend bool operator==(const ZipUrlOrigin&, const ZipUrlOrigin&) = default;
};

struct RepositoryOrigin {
    std::string repo;                           ///< the configured repository's name
    std::string skill;                          ///< the skill's id inside that repository
    std::optional<foundation::semver::VersionReq> version;  ///< none: no constraint
    friend bool operator==(const RepositoryOrigin&, const RepositoryOrigin&) = default;
};

class Origin {
public:
    /// In the fixed variant order, which is also the integer tag a reader accepts.
    enum class Kind { Git, Local, ZipUrl, Repository };
    using Value = std::variant<GitOrigin, LocalOrigin, ZipUrlOrigin, RepositoryOrigin>;

    Origin(GitOrigin git) : value_(std::move(git)) {}
    Origin(LocalOrigin local) : value_(std::move(local)) {}
    Origin(ZipUrlOrigin zip) : value_(std::move(zip)) {}
    Origin(RepositoryOrigin repository) : value_(std::move(repository)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }
    Value& value() { return value_; }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }
    /// A local folder installed as a link, whose content may change under the lock.
    bool is_editable_local() const {
        const auto* local = get_if<LocalOrigin>();
        return local != nullptr && local->editable;
    }

    /// `type` first, then the kind's members in their fixed order; a default ref, a missing subdir
    /// or version and a false `editable` are left out. Throws SerializeError for a path that is not
    /// valid UTF-8.
    nlohmann::ordered_json to_json() const;

    friend bool operator==(const Origin&, const Origin&) = default;

private:
    Value value_;
};

/// "git", "local", "zip-url" or "repository".
std::string_view origin_tag(Origin::Kind kind);

/// The origin object that clients are shown: Origin::to_json with its keys in ascending byte
/// order. Throws SerializeError for a path that is not valid UTF-8.
nlohmann::json serialize_origin_json(const Origin& origin);

/// `Git { url: "..", ref: Branch("main"), subdir: None }`, `Local { path: "..", editable: false }`,
/// `ZipUrl { url: ".." }`, `Repository { repo: "..", skill: "..", version: Some("^1.2") }`.
std::string debug_string(const Origin& origin);
/// `DefaultBranch`, or `Branch("name")`, `Tag("name")`, `Commit("id")`.
std::string debug_string(const GitRef& ref);

// Checks shared by the readers of every format that holds an origin. Each refuses a tag or ref of
// a shape it doesn't accept with a ServiceError of kind Validation, whose detail the reader
// reports with its location.

/// What a reader expects where an origin, its tag, a ref or a ref table stands; type errors quote
/// these texts.
inline constexpr std::string_view kOriginExpectation = "internally tagged enum Origin";
inline constexpr std::string_view kOriginTagExpectation = "variant identifier";
inline constexpr std::string_view kGitRefExpectation = "string or map";
inline constexpr std::string_view kGitRefTableExpectation = "map with a single key";

/// The kind named by a text tag, matched exactly (tags are case-sensitive).
Origin::Kind origin_kind_from_tag(std::string_view tag);
/// The kind of an integer tag, 0 to 3 in the variant order.
Origin::Kind origin_kind_from_index(std::int64_t index);
/// A ref given as a string: only "default" is one; a kind word alone lacks its name.
GitRef git_ref_from_string(std::string_view text);
/// The kind named by the single key of a ref table: "default", "branch", "tag" or "commit".
GitRef::Kind git_ref_kind_from_key(std::string_view key);

}  // namespace plumewise::core::model
