/*
 * Finds skill folders inside a fetched tree and checks user-given subdirectories against it. A
 * subdirectory is first checked as text, part by part, and then, if it exists, by its canonical
 * location, because the text alone cannot show where a link leads. Without a subdirectory the tree
 * can be searched in two ways: for the one skill at the root or directly below it, where none or
 * several is an error, or for a list of skill folders. Problems are reported as ServiceError with
 * the offending path or names in the message where that helps.
 */
#include "plumewise/core/cache/fetched_tree.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/storage/skill_dir_walk.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::cache {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSkillFile = "SKILL.md";

// "C:" and the like. Refused on every platform, since the origin may have been written on Windows.
bool has_drive_prefix(std::string_view text) {
    // Tests just the first two characters, so "C:", "C:\skills" and also "a:b" count, while "1:b"
    // does not.
    return text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// The parts between separators; the empty ones that repeated separators leave are dropped.
std::vector<std::string_view> split_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end so that the last part is closed like the others. "a//b" gives "a"
    // and "b": at the second slash start equals i and nothing is pushed.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !model::is_any_path_separator(text[i])) continue;
        if (i > start) parts.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

ServiceError not_relative(const std::string& shown) {
    return ServiceError::invalid_operation("Subdirectory '" + shown + "' must be a relative path without '..' components");
}

// The joined path after its parts were checked one by one; "." inside the path is dropped.
fs::path join_checked_parts(const fs::path& root, std::string_view subdir, const std::string& shown) {
    // Reads the first character, so the text must not be empty; resolve_checkout_subdir returns
    // earlier in that case. A leading separator has to be caught here because split_parts drops
    // the empty part it leaves.
    if (model::is_any_path_separator(subdir.front()) || has_drive_prefix(subdir)) throw not_relative(shown);
    const std::vector<std::string_view> parts = split_parts(subdir);
    fs::path joined = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        // "skills/./a" becomes skills/a, but "./skills" is refused by the next line because its
        // dot comes first.
        if (part == "." && i > 0) continue;
        if (part == "." || part == "..") throw not_relative(shown);
        if (!foundation::text::is_valid_utf8(part)) {
            throw ServiceError::invalid_operation("Subdirectory '" + shown + "' contains a non-UTF-8 path component");
        }
        try {
            model::validate_path_component(part);
        } catch (const model::PathSecurityError& error) {
            throw ServiceError::invalid_operation("Invalid subdirectory '" + shown + "': " + error.what());
        }
        // The part holds no separator at this point, so this appends one level below the path
        // built so far and cannot restart it from an absolute path.
        joined /= part;
    }
    return joined;
}

// Resolves links along the whole path and needs the path to exist; a missing one is thrown as an
// I/O failure.
fs::path canonical_or_throw(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    model::throw_if_failed(error);
    return canonical;
}

// Errors count as absent: a folder that cannot be inspected holds no skill we could read.
bool exists_quietly(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

bool holds_skill(const fs::path& folder) {
    std::error_code ignored;
    return fs::is_directory(folder, ignored) && exists_quietly(folder / kSkillFile);
}

std::string joined_names(const std::vector<fs::path>& folders) {
    std::string names;
    for (const fs::path& folder : folders) {
        if (!names.empty()) names += ", ";
        names += foundation::text::to_utf8_lossy(folder.filename().native());
    }
    return names;
}

}  // namespace

// An empty subdirectory means the root itself. The result is the joined path, not the canonical
// one, so links inside the tree stay visible in it.
fs::path resolve_checkout_subdir(const fs::path& root, const fs::path& subdir) {
    const std::string& text = subdir.native();
    if (text.empty()) return root;
    const std::string shown = foundation::text::to_utf8_lossy(text);
    fs::path joined = join_checked_parts(root, text, shown);
    // A missing path cannot be made canonical, so it is returned as it is and the caller meets the
    // absence when it uses the folder.
    if (!exists_quietly(joined)) return joined;
    // A link inside the tree may still point anywhere.
    if (!model::is_within_root(canonical_or_throw(joined), canonical_or_throw(root))) {
        throw ServiceError::invalid_operation("Subdirectory '" + shown + "' escapes the cloned repository");
    }
    return joined;
}

fs::path locate_single_skill_root(const fs::path& root, FetchedFrom from) {
    // A skill file at the root settles the matter, even if child folders hold skills too.
    if (exists_quietly(root / kSkillFile)) return root;

    std::error_code error;
    fs::directory_iterator listing(root, error);
    if (error) throw ServiceError::custom("Failed to read cloned directory: " + error.message());
    std::vector<fs::path> skills;
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // listing were complete. The check after the loop tells the two cases apart.
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (holds_skill(listing->path())) skills.push_back(listing->path());
    }
    if (error) throw ServiceError::custom("Failed to read directory entry: " + error.message());

    // Directory order is unspecified; sorting keeps the names in the message below in the same
    // order from run to run.
    std::sort(skills.begin(), skills.end());
    if (skills.empty()) {
        const std::string_view tree = from == FetchedFrom::DownloadedArchive ? "Downloaded archive" : "Cloned repository";
        throw ServiceError::validation(std::string(tree) +
                                       " does not contain a valid skill structure (SKILL.md not found)");
    }
    if (skills.size() > 1) {
        throw ServiceError::validation("Cloned repository contains multiple skills (" + joined_names(skills) +
                                       "); specify the skill subdirectory in the source configuration");
    }
    return skills.front();
}

// Returns paths relative to the root and leaves out the root itself, even if it is a skill folder.
std::vector<fs::path> list_skill_folders(const fs::path& root) {
    std::error_code error;
    std::vector<fs::path> found;
    for (const fs::path& folder :
         storage::find_skill_folders(root, storage::SearchStart::HoldsSkills, storage::is_named_skill_file, error)) {
        if (folder != root) found.push_back(folder.lexically_relative(root));
    }
    // The search has finished before the first pass of the loop, so checking afterwards misses
    // nothing; on an error the collected paths are discarded.
    if (error) throw ServiceError::custom("Failed to read cloned directory: " + error.message());
    return found;
}

// For a repository, an expected "owner/skill" also matches a found "skill". A found name that has
// a slash itself must be equal in full, so "owner/skill" does not match "other/skill".
bool skill_name_matches(std::string_view expected, std::string_view found, model::Origin::Kind origin_kind) {
    if (expected == found) return true;
    if (origin_kind != model::Origin::Kind::Repository || found.find('/') != std::string_view::npos) return false;
    const std::size_t slash = expected.find('/');
    // Cuts at the first slash: "a/b/c" leaves "b/c", which cannot equal a found name without a
    // slash, so such a name matches just in full.
    return slash != std::string_view::npos && expected.substr(slash + 1) == found;
}

}  // namespace plumewise::core::cache
