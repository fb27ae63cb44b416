/*
 * Derives a skill's id from where its file lies below the skills folder: the folder name alone, or
 * scope/name when the file is three steps deep and the middle folder's parent is not itself a
 * skill. The common case is worked out on the path texts; anything unusual falls back to comparing
 * path components. SkillFolders must hold the folders of the skills before ids are asked for,
 * because it decides whether an outer folder is a scope.
 */
#include "plumewise/core/model/scoped_skill_path.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;

namespace {

// Paths that differ only in runs of separators compare equal; their texts are made so too.
std::string folder_key(std::string_view folder) {
    std::string key(folder);
    if (key.find("//") == std::string::npos) return key;
    // Keeps one slash of each run, so "a//b" becomes "a/b". A single trailing slash stays and
    // still makes a different key.
    key.erase(std::unique(key.begin(), key.end(), [](char a, char b) { return a == '/' && b == '/'; }), key.end());
    return key;
}

// The steps of a file's path below the skills folder, read from the texts alone where every step
// is a plain name; none where the paths need the components' comparison (or the file lies
// elsewhere).
struct PlainSteps {
    // Both views point into the text of the file's path and are valid only as long as it lives.
    std::string_view first;
    std::string_view folder_name;  ///< the step before the file's own name
    std::size_t count = 0;
};

std::optional<PlainSteps> plain_steps_below(std::string_view folder, std::string_view file) {
    // The length test comes before the index, and the slash test keeps /s from matching /skills/x.
    if (folder.empty() || folder.back() == '/' || file.size() <= folder.size() + 1 || !file.starts_with(folder) ||
        file[folder.size()] != '/') {
        return std::nullopt;
    }
    PlainSteps steps;
    std::string_view previous;
    std::string_view rest = file.substr(folder.size() + 1);
    while (true) {
        const std::size_t end = rest.find('/');
        const std::string_view step = rest.substr(0, end);
        // An empty step comes from a doubled or trailing slash; like the dots, it needs the
        // component comparison.
        if (step.empty() || step == "." || step == "..") return std::nullopt;
        if (steps.count++ == 0) steps.first = step;
        if (end == std::string_view::npos) {
            // For folder /s and file /s/team/tool/SKILL.md this returns count 3, first "team" and
            // folder_name "tool". With a single step, folder_name stays empty.
            steps.folder_name = previous;
            return steps;
        }
        previous = step;
        rest.remove_prefix(end + 1);
    }
}

std::string scope_id(std::string_view scope, std::string_view name) {
    return foundation::text::to_utf8_lossy(scope) + "/" + foundation::text::to_utf8_lossy(name);
}

}  // namespace

// Skips a whole run of slashes before the file name: "/a//b" gives "/a", "/b" gives "/" and "b"
// gives an empty text.
std::string_view parent_text(std::string_view file) {
    const std::size_t last = file.rfind('/');
    if (last == std::string_view::npos) return {};
    const std::size_t end = file.find_last_not_of('/', last);
    return end == std::string_view::npos ? file.substr(0, 1) : file.substr(0, end + 1);
}

// Lookup and insertion both go through folder_key, so the same folder is found however its
// separators were doubled.
bool SkillFolders::contains(std::string_view folder) const { return folders_.contains(folder_key(folder)); }

void SkillFolders::add_folder_of(const fs::path& file) { folders_.insert(folder_key(parent_text(file.native()))); }

std::string skill_id_text_of_file(const fs::path& skills_folder, const fs::path& skill_file, const SkillFolders& skill_folders) {
    const std::string_view folder_text = skills_folder.native();
    const std::string_view file_text = skill_file.native();
    if (const std::optional<PlainSteps> steps = plain_steps_below(folder_text, file_text); steps && steps->count >= 2) {
        // Only a depth of three leaves room for a scope. /s/tool/SKILL.md gives "tool", and deeper
        // files also give just their folder's name.
        if (steps->count != 3) return foundation::text::to_utf8_lossy(steps->folder_name);
        const std::string_view scope_folder = file_text.substr(0, folder_text.size() + 1 + steps->first.size());
        // An outer folder that is a skill makes this a nested skill, so its name is not used as a
        // scope.
        if (skill_folders.contains(scope_folder)) return foundation::text::to_utf8_lossy(steps->folder_name);
        return scope_id(steps->first, steps->folder_name);
    }
    const fs::path folder = skill_file.parent_path();
    const std::string name = foundation::text::to_utf8_lossy(folder.filename().native());
    const fs::path relative = skill_file.lexically_relative(skills_folder);
    // The count is tested first, so an empty relative path is never dereferenced. A leading ".."
    // means that the file lies outside the skills folder.
    if (std::distance(relative.begin(), relative.end()) != 3 || *relative.begin() == "..") return name;
    const fs::path scope_folder = folder.parent_path();
    if (skill_folders.contains(scope_folder.native())) return name;
    return scope_id(scope_folder.filename().native(), folder.filename().native());
}

// Takes the list by value because it is sorted here, which the binary search depends on. With
// "team" and "team/tool" both present, the second is refused, as its folder would lie inside the
// first.
void refuse_skill_inside_skill(std::vector<std::string_view> ids) {
    std::sort(ids.begin(), ids.end());
    for (const std::string_view id : ids) {
        const std::size_t slash = id.find('/');
        if (slash == std::string_view::npos) continue;
        const std::string_view scope = id.substr(0, slash);
        if (!std::binary_search(ids.begin(), ids.end(), scope)) continue;
        throw ServiceError::validation("skill '" + std::string(id) + "' would be installed inside the folder of skill '" +
                                       std::string(scope) + "'; a skill id cannot also be another skill's scope");
    }
}

}  // namespace plumewise::core::model
