/*
 * Inspects, resolves and removes paths, treating a symbolic link as an entry of its own and not as
 * what it points to. Removal and the tree check both build on own_file_type, which tells a missing
 * path from a failed look. A skill id is first resolved to its folder and the scope folder around
 * it, and that pair then steers the removal of both.
 */
#include "plumewise/core/project_state/managed_paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/project_state/managed_entry.hpp"

namespace plumewise::core::project_state {

namespace fs = std::filesystem;

namespace {

std::error_code unlink_entry(const fs::path& path) {
    // On POSIX a link to a folder and a link to a file are both removed with unlink.
    return ::unlink(path.c_str()) == 0 ? std::error_code() : std::error_code(errno, std::system_category());
}

}  // namespace

std::optional<fs::file_type> own_file_type(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // Tested before the error, because a missing path may set one as well. Here it is an answer,
    // not a failure.
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    model::throw_if_failed(error);
    return status.type();
}

void refuse_unsupported(const fs::path& path) { throw managed_special_refusal("", path); }

SkillInstallPath resolve_skill_install_path(const fs::path& skills_dir, std::string_view skill_id) {
    const std::string id = std::string(skill_id);
    // Must come first: the id becomes part of a path that callers may delete.
    model::validate_skill_id(id);
    const std::size_t slash = id.find('/');
    // "foo" gives the skills folder itself as scope; "team/foo" gives skills/team as scope and
    // skills/team/foo as the skill folder.
    if (slash == std::string::npos) return {skills_dir, skills_dir / id};
    const fs::path scope_dir = skills_dir / id.substr(0, slash);
    std::error_code ignored;
    // Removing without following links guards only the last part of a path, so a linked scope
    // folder would lead the work outside the skills folder.
    if (fs::is_symlink(fs::symlink_status(scope_dir, ignored))) {
        throw ServiceError::validation("Refusing to act on '" + id + "': its scope directory " + scope_dir.string() +
                                       " is a symlink");
    }
    return {scope_dir, skills_dir / id};
}

void remove_emptied_scope_folder(const fs::path& skills_dir, const SkillInstallPath& place) {
    // Equal paths mean an id without a scope; the skills folder itself must stay even when empty.
    if (place.scope_dir == skills_dir) return;
    // Only an empty folder is removed: the scope's other skills, or anything else, keep it.
    std::error_code kept;
    fs::remove(place.scope_dir, kept);
}

void remove_installed_skill_folder(const fs::path& skills_dir, std::string_view skill_id) {
    const SkillInstallPath place = resolve_skill_install_path(skills_dir, skill_id);
    // The skill goes first, since its scope folder can only be empty after that.
    remove_path_no_follow(place.skill_dir);
    remove_emptied_scope_folder(skills_dir, place);
}

// For an entry that is not a real folder. A missing path throws too, unlike in
// remove_path_no_follow, where the caller chooses.
void remove_dir_entry(const fs::path& path) {
    if (const std::error_code error = unlink_entry(path)) throw std::system_error(error);
}

void remove_path_no_follow(const fs::path& path, MissingPath missing) {
    const std::optional<fs::file_type> type = own_file_type(path);
    std::error_code error;
    if (!type && missing == MissingPath::Fails) model::throw_if_failed(std::make_error_code(std::errc::no_such_file_or_directory));
    if (!type) return;
    if (*type == fs::file_type::symlink) {
        error = unlink_entry(path);
    } else if (*type == fs::file_type::directory) {
        fs::remove_all(path, error);  // removes links inside as entries, never follows them
    } else {
        fs::remove(path, error);
    }
    model::throw_if_failed(error);
}

ServiceError managed_link_refusal(const fs::path& link) {
    return ServiceError::validation("Symbolic links are not permitted inside managed directories: " + link.string());
}

ServiceError managed_special_refusal(std::string_view, const fs::path& entry) {
    return ServiceError::validation("Unsupported managed path: " + entry.string());
}

void refuse_links_in_tree(const fs::path& folder, LinkRefusal refuse_link) {
    if (own_file_type(folder) == fs::file_type::symlink) throw refuse_link(folder);
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    // The walk does not enter linked folders by default, so a link is met as an entry and refused.
    // An error while advancing ends the loop and is thrown after it, so an unfinished walk never
    // passes as free of links.
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        const fs::file_type type = walk->symlink_status(error).type();
        model::throw_if_failed(error);
        if (type == fs::file_type::symlink) throw refuse_link(walk->path());
    }
    model::throw_if_failed(error);
}

}  // namespace plumewise::core::project_state
