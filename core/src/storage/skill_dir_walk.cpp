/*
 * Walks skill folders and reports their entries, or finds the folders that hold a skill file. A
 * walk has two steps: the tree is first listed into a SkillFolderWalk, then a visitor is led
 * through that listing without reading the disk again, so one listing can serve several visits.
 * Hidden and tool folders are left out unless every entry is asked for. Read failures reach the
 * visitor as items among the entries, so one bad folder does not end the walk.
 */
#include "plumewise/core/storage/skill_dir_walk.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/foundation/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <vector>


namespace plumewise::core::storage {

namespace fs = std::filesystem;

namespace {

// A name that is not valid UTF-8 is never skipped, even if it starts with a dot.
bool is_skipped(std::string_view name) {
    return foundation::text::is_valid_utf8(name) && is_skipped_dir_name(name);
}

bool has_skipped_name(const fs::path& path) { return is_skipped(path.filename().native()); }

bool entered(std::string_view name) { return !is_skipped(name); }

using Visitor = std::function<void(const SkillWalkItem&)>;

// A listed folder being visited and the next of its entries.
struct Visiting {
    // Points into the listing and does not own it, so the walk must outlive the visit.
    const model::ListedFolder* listed;
    std::string path;
    std::size_t next = 0;
};

// Looks at direct entries only, and an entry that could not be read does not count.
bool holds_skill_file(const model::ListedFolder& listed, const SkillFileTest& is_skill_file) {
    return std::any_of(listed.entries.begin(), listed.entries.end(),
                       [&](const model::ListedEntry& entry) { return !entry.failure && is_skill_file(entry); });
}

// Whether the top folder of a visit is walked below when it holds a skill file itself.
enum class Below { Walked, WalkedPastOwnSkill };

// Depth first without recursion, so that a deep tree cannot exhaust the stack. Without
// `is_skill_file` every entry is visited; with it, only the skill files (and the failures), and
// nothing below a folder that holds one.
void visit_listed(const model::ListedFolder& top, const std::string& top_path, Names names, const Visitor& visit,
                  const SkillFileTest* is_skill_file, Below below_top) {
    // Tells whether a folder's subfolders stay closed because it holds a skill file. A plain visit
    // has no test and gets false everywhere; WalkedPastOwnSkill lifts the rule for the top folder
    // alone.
    const auto only_skill_files = [&](const model::ListedFolder& listed, bool is_top) {
        if (!is_skill_file || (is_top && below_top == Below::WalkedPastOwnSkill)) return false;
        return holds_skill_file(listed, *is_skill_file);
    };
    std::vector<Visiting> open{{.listed = &top, .path = top_path}};
    // Runs in step with `open`, one flag for each open folder, so every push and pop must be done
    // on both.
    std::vector<bool> skill_folder{only_skill_files(top, true)};
    while (!open.empty()) {
        Visiting& current = open.back();
        if (current.next == current.listed->entries.size()) {
            // A folder's own failure is reported after its entries, so whatever was read before
            // the failure is still visited.
            if (current.listed->failure) visit(SkillWalkFailure{current.path, current.listed->failure});
            open.pop_back();
            skill_folder.pop_back();
            continue;
        }
        // The index moves on before any of the exits below, so an entry is never seen twice. The
        // entry lives in the listing, not in `open`, and stays valid when `open` grows.
        const model::ListedEntry& entry = current.listed->entries[current.next++];
        // Goes by name alone, so a file called "target" or ".env" is passed over like a folder.
        if (names == Names::Skipped && is_skipped(entry.name)) continue;
        const bool in_skill = skill_folder.back();
        if (in_skill && entry.failure) continue;  // the skill's own content
        const bool wanted = !is_skill_file || (!entry.failure && (*is_skill_file)(entry));
        // Take a folder that holds a skill file and a subfolder with another one: the skill file
        // is wanted and visited, but the subfolder is neither wanted nor entered, so the inner
        // skill file is not reported.
        const bool descends = entry.below && !in_skill;
        if (!entry.failure && !wanted && !descends) continue;  // no path to build
        std::string path = model::path_below(current.path, entry.name);
        if (entry.failure) {
            visit(SkillWalkFailure{std::move(path), entry.failure});
            continue;
        }
        // The path is copied because the descent below still moves from it. A folder is thus
        // visited before its contents.
        if (wanted) visit(SkillDirEntry{path, entry.type});
        if (descends) {
            const model::ListedFolder* below = entry.below.get();
            open.push_back({.listed = below, .path = std::move(path)});  // `current` may move
            skill_folder.push_back(only_skill_files(*below, false));
        }
    }
}

bool enter_every(std::string_view) { return true; }

SkillFolderWalk walk_root(const fs::path& root, Names names, model::FileStats stats) {
    SkillFolderWalk walk{.root = root, .names = names};
    // The link itself is examined, not its target, so a linked root keeps the type symlink in the
    // result.
    const fs::file_status own = fs::symlink_status(root, walk.failure);
    // A missing path may come back as a type without an error code. Making it a failure here keeps
    // it from being visited as an entry.
    if (!walk.failure && own.type() == fs::file_type::not_found) {
        walk.failure = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (walk.failure) return walk;
    walk.type = own.type();
    // The root is entered even through a link: a skills folder may link in a skill kept elsewhere.
    std::error_code ignored;
    // A link to a file or to nothing gets no listing, and the root is then the only entry visited.
    if (walk.type == fs::file_type::directory ||
        (walk.type == fs::file_type::symlink && fs::is_directory(root, ignored))) {
        walk.listing = model::list_folder_tree(root.native(), names == Names::Skipped ? entered : enter_every, stats);
    }
    return walk;
}

// A failed root yields that failure and nothing else. Otherwise the root comes first, even when
// only skill files are asked for, so such a visitor must be ready for an entry that is no skill
// file.
void visit_walk(const SkillFolderWalk& walk, const Visitor& visit, const SkillFileTest* is_skill_file) {
    if (walk.failure) return visit(SkillWalkFailure{walk.root, walk.failure});
    visit(SkillDirEntry{walk.root, walk.type});
    if (walk.listing) visit_listed(*walk.listing, walk.root.native(), walk.names, visit, is_skill_file, Below::Walked);
}

}  // namespace

// Compares whole names: ".git" and "target" are skipped, "targets" is not.
bool is_skipped_dir_name(std::string_view name) {
    static constexpr std::array<std::string_view, 3> kToolFolders = {"node_modules", "target", "__pycache__"};
    return name.starts_with('.') || std::find(kToolFolders.begin(), kToolFolders.end(), name) != kToolFolders.end();
}

// The path may hold bytes that are not UTF-8, so only the message gets a lossy copy.
std::string SkillWalkFailure::message() const {
    return "cannot read '" + foundation::text::to_utf8_lossy(path.native()) + "': " + error.message();
}

SkillFolderWalk walk_skill_folder(const fs::path& root, model::FileStats stats) {
    return walk_root(root, Names::Skipped, stats);
}

SkillFolderWalk walk_every_entry(const fs::path& root) { return walk_root(root, Names::Every, model::FileStats::Skip); }

// The type is known from an earlier listing, so a directory is listed without asking for its
// status again. Other types take the long way, which also follows a link to a folder.
SkillFolderWalk walk_skill_folder(const SkillDirEntry& root, model::FileStats stats) {
    if (root.type != fs::file_type::directory) return walk_skill_folder(root.path, stats);
    return {.root = root.path, .type = root.type, .failure = {}, .listing = model::list_folder_tree(root.path.native(), entered, stats), .names = Names::Skipped};
}

// Works like the overload above, but hands the recorded signatures to the listing; a root that is
// not a directory falls back to a walk that takes the file stats and leaves the signatures unused.
SkillFolderWalk walk_skill_folder(const SkillDirEntry& root, const model::TreeSignatures& recorded) {
    if (root.type != fs::file_type::directory) return walk_skill_folder(root.path, model::FileStats::Take);
    return {.root = root.path, .type = root.type, .failure = {}, .listing = model::list_folder_tree(root.path.native(), entered, recorded), .names = Names::Skipped};
}

void visit_skill_walk(const SkillFolderWalk& walk, const Visitor& visit) { visit_walk(walk, visit, nullptr); }

void visit_skill_files(const SkillFolderWalk& walk, const Visitor& visit, const SkillFileTest& is_skill_file) {
    visit_walk(walk, visit, &is_skill_file);
}

// Returns the folders sorted and without repeats. Only the first failure is kept and the search
// goes on past it, so the result may be partial. A code already set in `failure` is not
// overwritten, so pass in a clear one.
std::vector<fs::path> find_skill_folders(const fs::path& root, SearchStart start, const SkillFileTest& is_skill_file,
                                         std::error_code& failure) {
    const SkillFolderWalk walk = walk_skill_folder(root);
    std::vector<fs::path> found;
    const Visitor keep = [&](const SkillWalkItem& item) {
        if (const auto* unread = std::get_if<SkillWalkFailure>(&item)) {
            if (!failure) failure = unread->error;
        } else {
            found.push_back(std::get<SkillDirEntry>(item).path.parent_path());
        }
    };
    // Goes around visit_walk on purpose: that would visit the root as an entry, and `keep` would
    // then record the root's parent as a skill folder.
    if (walk.failure) {
        keep(SkillWalkFailure{walk.root, walk.failure});
    } else if (walk.listing) {
        // Suppose the root and its subfolder "a" each hold a skill file. Starting with HoldsSkills
        // finds both folders; any other start finds the root alone, because its own skill file
        // closes what lies below.
        visit_listed(*walk.listing, walk.root.native(), walk.names, keep, &is_skill_file,
                     start == SearchStart::HoldsSkills ? Below::WalkedPastOwnSkill : Below::Walked);
    }
    // A test that accepts two files in one folder adds that folder twice. unique drops only
    // neighbours, so the sort has to come first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Anything but a directory passes, so a folder that bears the file's name is not taken for a
// skill.
bool is_named_skill_file(const model::ListedEntry& entry) {
    return entry.name == model::kSkillFileName && entry.type != fs::file_type::directory;
}

void walk_skill_directories(const fs::path& root, const Visitor& visit) { visit_skill_walk(walk_skill_folder(root), visit); }

// Gives the next entry whose name is not skipped and leaves `listing` one step past it, so
// repeated calls go through the folder until nullopt.
std::optional<fs::path> next_skill_dir_entry(fs::directory_iterator& listing) {
    while (listing != fs::directory_iterator()) {
        // Copied before the step, because increment replaces the entry that `listing` refers to.
        fs::path path = listing->path();
        std::error_code error;
        listing.increment(error);  // a failed step ends the listing
        if (!has_skipped_name(path)) return path;
    }
    return std::nullopt;
}

std::vector<SkillDirEntry> list_skill_dir_entries(const fs::path& folder) {
    // The test refuses every subfolder, which keeps the listing to a single level.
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
    // The empty iterator equals the end, so next_skill_dir_entry treats a folder that cannot be
    // opened like an empty one.
    if (error) return {};
    return listing;
}

}  // namespace plumewise::core::storage
