#include "plumewise/core/storage/skill_dir_walk.hpp"
#include "plumewise/foundation/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <vector>


namespace plumewise::core::storage {

namespace fs = std::filesystem;

namespace {

bool is_skipped(std::string_view name) {
    return foundation::text::is_valid_utf8(name) && is_skipped_dir_name(name);
}

bool has_skipped_name(const fs::path& path) { return is_skipped(path.filename().native()); }

bool entered(std::string_view name) { return !is_skipped(name); }

using Visitor = std::function<void(const SkillWalkItem&)>;

// A listed folder being visited and the next of its entries.
struct Visiting {
    const model::ListedFolder* listed;
    std::string path;
    std::size_t next = 0;
};

}  // namespace

bool is_skipped_dir_name(std::string_view name) {
    static constexpr std::array<std::string_view, 3> kToolFolders = {"node_modules", "target", "__pycache__"};
    return name.starts_with('.') || std::find(kToolFolders.begin(), kToolFolders.end(), name) != kToolFolders.end();
}

std::string SkillWalkFailure::message() const {
    return "cannot read '" + foundation::text::to_utf8_lossy(path.native()) + "': " + error.message();
}

SkillFolderWalk walk_skill_folder(const fs::path& root, model::FileStats stats) {
    SkillFolderWalk walk{.root = root};
    const fs::file_status own = fs::symlink_status(root, walk.failure);
    if (!walk.failure && own.type() == fs::file_type::not_found) {
        walk.failure = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (walk.failure) return walk;
    walk.type = own.type();
    // The root is entered even through a link: a skills folder may link in a skill kept elsewhere.
    std::error_code ignored;
    if (walk.type == fs::file_type::directory ||
        (walk.type == fs::file_type::symlink && fs::is_directory(root, ignored))) {
        walk.listing = model::list_folder_tree(root.native(), entered, stats);
    }
    return walk;
}

SkillFolderWalk walk_skill_folder(const SkillDirEntry& root, model::FileStats stats) {
    if (root.type != fs::file_type::directory) return walk_skill_folder(root.path, stats);
    return {.root = root.path, .type = root.type, .failure = {}, .listing = model::list_folder_tree(root.path.native(), entered, stats)};
}

SkillFolderWalk walk_skill_folder(const SkillDirEntry& root, const model::TreeSignatures& recorded) {
    if (root.type != fs::file_type::directory) return walk_skill_folder(root.path, model::FileStats::Take);
    return {.root = root.path, .type = root.type, .failure = {}, .listing = model::list_folder_tree(root.path.native(), entered, recorded)};
}

void visit_skill_walk(const SkillFolderWalk& walk, const Visitor& visit) {
    visit_skill_walk(walk, visit, [](const model::ListedEntry&) { return true; });
}

void visit_skill_walk(const SkillFolderWalk& walk, const Visitor& visit,
                      const std::function<bool(const model::ListedEntry&)>& wanted) {
    if (walk.failure) return visit(SkillWalkFailure{walk.root, walk.failure});
    visit(SkillDirEntry{walk.root, walk.type});
    if (!walk.listing) return;
    // Depth first without recursion, so that a deep tree cannot exhaust the stack.
    std::vector<Visiting> open{{.listed = &*walk.listing, .path = walk.root.native()}};
    while (!open.empty()) {
        Visiting& current = open.back();
        if (current.next == current.listed->entries.size()) {
            if (current.listed->failure) visit(SkillWalkFailure{current.path, current.listed->failure});
            open.pop_back();
            continue;
        }
        const model::ListedEntry& entry = current.listed->entries[current.next++];
        if (is_skipped(entry.name)) continue;
        const bool visited = entry.failure || wanted(entry);
        if (!visited && !entry.below) continue;  // no path to build
        std::string path = model::path_below(current.path, entry.name);
        if (entry.failure) {
            visit(SkillWalkFailure{std::move(path), entry.failure});
            continue;
        }
        if (visited) visit(SkillDirEntry{path, entry.type});
        if (entry.below) open.push_back({.listed = entry.below.get(), .path = std::move(path)});  // `current` may move
    }
}

void walk_skill_directories(const fs::path& root, const Visitor& visit) { visit_skill_walk(walk_skill_folder(root), visit); }

std::optional<fs::path> next_skill_dir_entry(fs::directory_iterator& listing) {
    while (listing != fs::directory_iterator()) {
        fs::path path = listing->path();
        std::error_code error;
        listing.increment(error);  // a failed step ends the listing
        if (!has_skipped_name(path)) return path;
    }
    return std::nullopt;
}

std::vector<SkillDirEntry> list_skill_dir_entries(const fs::path& folder) {
    const model::ListedFolder listed = model::list_folder_tree(folder.native(), [](std::string_view) { return false; });
    std::vector<SkillDirEntry> entries;
    entries.reserve(listed.entries.size());
    for (const model::ListedEntry& entry : listed.entries) {
        if (!is_skipped(entry.name)) entries.push_back({model::path_below(folder.native(), entry.name), entry.type});
    }
    return entries;
}

fs::directory_iterator list_skill_dir(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return {};
    return listing;
}

}  // namespace plumewise::core::storage
