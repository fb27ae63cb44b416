/*
 * Chooses a small set of folders through which the selected agents can be served. The keys come
 * from the caller's explicit targets or from the agents found present, and a callback turns them
 * into candidates with the folders each one reads. discover_targets then picks greedily:
 * best_folder names the folder that newly covers the most candidates, its readers are marked in
 * Choice, and this repeats until no folder gains anything. At the end the picks are joined to the
 * home folder and listed with the keys of their readers.
 */
#include "plumewise/core/managed/agent_targets.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;

// The std::ranges algorithms cannot take paths (a path is itself a range), hence the iterator forms.

using Candidates = std::vector<AgentFolderCandidate>;

// Explicit targets win even when the list is empty, which selects nothing. Detection is used only
// when no list was given.
std::set<std::string, std::less<>> selected_keys(const ApplyInput& input) {
    if (input.targets) {
        return {input.targets->begin(), input.targets->end()};
    }
    if (!input.agent_folders.present_keys) {
        return {};
    }
    const std::vector<std::string> present = input.agent_folders.present_keys(input.home);
    return {present.begin(), present.end()};
}

bool reads(const AgentFolderCandidate& candidate, const fs::path& folder) {
    // Paths are compared as written, with no look at the disk, so two spellings or a link to the
    // same folder count as different.
    return std::any_of(candidate.folders.begin(), candidate.folders.end(),
                       [&](const fs::path& own) { return own.compare(folder) == 0; });
}

/// Positions of the candidates that read `folder`, in table order.
std::vector<std::size_t> readers(const Candidates& candidates, const fs::path& folder) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (reads(candidates[i], folder)) {
            found.push_back(i);
        }
    }
    return found;
}

/// Every folder of every candidate once, in path order (component by component).
std::vector<fs::path> distinct_folders(const Candidates& candidates) {
    std::vector<fs::path> folders;
    for (const AgentFolderCandidate& candidate : candidates) {
        folders.insert(folders.end(), candidate.folders.begin(), candidate.folders.end());
    }
    const auto before = [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; };
    const auto same = [](const fs::path& a, const fs::path& b) { return a.compare(b) == 0; };
    // The sort brings equal paths together for `unique`, and its order also settles ties in
    // best_folder.
    std::sort(folders.begin(), folders.end(), before);
    folders.erase(std::unique(folders.begin(), folders.end(), same), folders.end());
    return folders;
}

// State of the greedy choice. `covered` runs parallel to `candidates`, which is held by reference
// and has to outlive this object; `picked` holds folders as the candidates name them, not yet
// joined to the home folder.
struct Choice {
    const Candidates& candidates;
    std::vector<bool> covered;
    std::vector<fs::path> picked;

    bool is_picked(const fs::path& folder) const {
        return std::any_of(picked.begin(), picked.end(), [&](const fs::path& p) { return p.compare(folder) == 0; });
    }

    bool reads_picked(const AgentFolderCandidate& candidate) const {
        return std::any_of(candidate.folders.begin(), candidate.folders.end(),
                           [&](const fs::path& f) { return is_picked(f); });
    }

    /// Candidates the folder would newly cover; zero when one of its readers already has a folder.
    std::size_t gain(const fs::path& folder) const {
        std::size_t gained = 0;
        for (const std::size_t reader : readers(candidates, folder)) {
            // One non-exempt reader that already has a picked folder rules this folder out for
            // everyone, so such a candidate never ends up reading two picked folders. Exempt
            // candidates may read several.
            if (!candidates[reader].exempt && reads_picked(candidates[reader])) {
                return 0;
            }
            gained += covered[reader] ? 0 : 1;
        }
        return gained;
    }
};

bool is_shared(const fs::path& folder) { return folder.compare(fs::path(".agents") / "skills") == 0; }

std::optional<fs::path> best_folder(const Choice& choice, const std::vector<fs::path>& folders) {
    std::optional<fs::path> best;
    std::size_t best_gain = 0;
    for (const fs::path& folder : folders) {
        if (choice.is_picked(folder)) {
            continue;
        }
        const std::size_t gain = choice.gain(folder);
        // On equal gain the shared folder replaces another one. Otherwise the strict comparison
        // below keeps the first in path order.
        const bool shared_tie = best && gain == best_gain && is_shared(folder) && !is_shared(*best);
        if (gain > best_gain || (gain > 0 && shared_tie)) {
            best = folder;
            best_gain = gain;
        }
    }
    return best;
}

}  // namespace

std::vector<AgentTarget> discover_targets(const ApplyInput& input) {
    if (!input.agent_folders.candidates) {
        return {};
    }
    const Candidates candidates = input.agent_folders.candidates(selected_keys(input));
    const std::vector<fs::path> folders = distinct_folders(candidates);
    Choice choice{.candidates = candidates, .covered = std::vector<bool>(candidates.size()), .picked = {}};
    // Take A reading x and y, B reading y, and C reading z, none exempt. The first pass gains 1
    // for x and 2 for y, so y is picked; x then gains 0 because A reads y, and z is picked for C.
    // The loop ends because each pick covers at least one candidate that was not covered before.
    while (const std::optional<fs::path> best = best_folder(choice, folders)) {
        for (const std::size_t reader : readers(candidates, *best)) {
            choice.covered[reader] = true;
        }
        choice.picked.push_back(*best);
    }
    std::vector<AgentTarget> targets;
    for (const fs::path& folder : choice.picked) {
        AgentTarget target{.folder = input.home / folder, .keys = {}};
        // The readers are looked up anew, including ones already covered by an earlier pick, so an
        // exempt candidate's key can appear under several targets. Targets follow the order of
        // picking, and keys the order of the candidates.
        for (const std::size_t reader : readers(candidates, folder)) {
            target.keys.push_back(candidates[reader].key);
        }
        targets.push_back(std::move(target));
    }
    return targets;
}

}  // namespace plumewise::core::managed
