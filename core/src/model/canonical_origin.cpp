/*
 * Reads one origin section from a CanonicalReader and refuses text that does not fit its type
 * exactly. SectionKeys first drains the keys of the section, then the value of `type` selects
 * which of them are taken, and all_taken refuses what is left. Both work on the same reader, so a
 * git origin's `.ref` section can be read only after the keys before it are drained. The code
 * relies on refuse() not returning, since several values are dereferenced right after it.
 */
#include "plumewise/core/model/canonical_origin.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"

namespace plumewise::core::model {

namespace {

using toml::CanonicalReader;

// The string keys of one section, each taken once; a key left over refuses the text. A section
// has a few keys, so they are looked for in a list: a lock and its manifest hold thousands of them.
class SectionKeys {
public:
    explicit SectionKeys(CanonicalReader& in) : in_(in) {
        while (std::optional<std::string> key = in.bare_key()) {
            // The one key read as a boolean; all others are read as strings. It is held apart from
            // texts_, so it needs its own duplicate check.
            if (*key == "editable") {
                if (editable_) in.refuse();
                editable_ = in.boolean();
                continue;
            }
            std::string value = in.string();
            if (find(*key) != texts_.end()) in.refuse();
            texts_.emplace_back(std::move(*key), std::move(value));
        }
    }

    // Moves the value out and erases the entry, so a second take of the same key finds nothing and
    // texts_ holds just the keys nobody asked for.
    std::optional<std::string> take(std::string_view key) {
        const auto found = find(key);
        if (found == texts_.end()) return std::nullopt;
        std::string value = std::move(found->second);
        texts_.erase(found);
        return value;
    }
    std::string required(std::string_view key) {
        std::optional<std::string> value = take(key);
        if (!value) in_.refuse();
        return std::move(*value);
    }
    // Clearing the field marks it as taken. An origin that never calls this, such as git, is
    // refused by all_taken when `editable` is present, even as false.
    std::optional<bool> take_editable() { return std::exchange(editable_, std::nullopt); }
    void all_taken() const {
        if (!texts_.empty() || editable_) in_.refuse();
    }

private:
    using Texts = std::vector<std::pair<std::string, std::string>>;

    Texts::iterator find(std::string_view key) {
        return std::find_if(texts_.begin(), texts_.end(), [&](const auto& text) { return text.first == key; });
    }

    CanonicalReader& in_;
    Texts texts_;
    std::optional<bool> editable_;
};

// Exactly one of branch, tag and commit has to be present. With both branch and tag, ref is
// already set when the tag is taken, so the text is refused; with none, the check at the end
// refuses it.
GitRef read_ref(CanonicalReader& in) {
    SectionKeys keys(in);
    std::optional<GitRef> ref;
    if (std::optional<std::string> branch = keys.take("branch")) ref = GitRef::branch(std::move(*branch));
    if (std::optional<std::string> tag = keys.take("tag")) {
        if (ref) in.refuse();
        ref = GitRef::tag(std::move(*tag));
    }
    if (std::optional<std::string> commit = keys.take("commit")) {
        if (ref || !is_full_commit_id(*commit)) in.refuse();
        ref = GitRef::commit(std::move(*commit));
    }
    keys.all_taken();
    if (!ref) in.refuse();
    return std::move(*ref);
}

GitOrigin read_git(CanonicalReader& in, SectionKeys& keys, std::string_view section) {
    GitOrigin git{.url = keys.required("url")};
    if (std::optional<std::string> subdir = keys.take("subdir")) git.subdir = std::filesystem::path(*subdir);
    keys.all_taken();
    // For section "origin" this looks for the header "origin.ref". Without it, git.ref keeps its
    // default.
    if (in.header(std::string(section) + ".ref")) git.ref = read_ref(in);
    return git;
}

LocalOrigin read_local(SectionKeys& keys) {
    LocalOrigin local{.path = keys.required("path")};
    if (std::optional<bool> editable = keys.take_editable()) local.editable = *editable;
    keys.all_taken();
    return local;
}

RepositoryOrigin read_repository(SectionKeys& keys) {
    RepositoryOrigin repository{.repo = keys.required("repo"), .skill = keys.required("skill")};
    if (std::optional<std::string> version = keys.take("version")) {
        repository.version = CanonicalReader::checked([&] { return parse_version_requirement(*version); });
    }
    keys.all_taken();
    return repository;
}

}  // namespace

Origin read_canonical_origin(CanonicalReader& in, std::string_view section) {
    SectionKeys keys(in);
    // All keys are already collected, so this lookup does not depend on where `type` stood among
    // them.
    const std::string type = keys.required("type");
    if (type == "git") return read_git(in, keys, section);
    if (type == "local") return read_local(keys);
    if (type == "repository") return read_repository(keys);
    // An unknown type is refused here, before the zip-url keys are looked at.
    if (type != "zip-url") in.refuse();
    std::string url = keys.required("url");
    keys.all_taken();
    return CanonicalReader::checked([&] { return make_zip_url_origin(std::move(url)); });
}

}  // namespace plumewise::core::model
