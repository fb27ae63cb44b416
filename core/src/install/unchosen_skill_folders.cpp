/*
 * Stops an add from a Git repository when it is unclear which of its skill folders is meant, and
 * explains how to name one. `refuse_unchosen_skill_folders` inspects the fetched tree and returns
 * quietly if there is nothing to choose; otherwise it throws one message made of the folder
 * listing and advice for the scope. The URLs placed in that message pass through
 * `redact_url_credentials` first.
 */
#include "install/unchosen_skill_folders.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "plumewise/core/cache/fetched_tree.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/origin_toml.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/origin_infer/source_text.hpp"
#include "plumewise/core/storage/git_commands.hpp"
#include "plumewise/core/toml/emitter.hpp"

namespace plumewise::core::install {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kListed = 20;

std::string listing(const std::vector<fs::path>& folders) {
    std::string text;
    const std::size_t shown = std::min(folders.size(), kListed);
    for (std::size_t index = 0; index < shown; ++index) text += "\n  " + folders[index].generic_string();
    // The tail appears only when something was left out: 23 folders give 20 lines and "and 3
    // more", while exactly 20 give no tail.
    if (folders.size() > shown) text += "\n  \u2026 and " + std::to_string(folders.size() - shown) + " more";
    return text;
}

std::string manifest_entry(const model::GitOrigin& origin, const fs::path& folder) {
    // The path is rebuilt from its generic form, so the suggested `subdir` has forward slashes on
    // every platform. The entry's key is the folder's last component.
    const model::GitOrigin chosen{storage::redact_url_credentials(origin.url), origin.ref, fs::path(folder.generic_string())};
    return folder.filename().string() + " = { origin = " + toml::render_inline(model::origin_inline(chosen)) + " }";
}

std::string project_advice(const model::GitOrigin& origin, const fs::path& folder) {
    return "\nAdd one by its folder as `subdir` in skill-project.toml's [dependencies], then run "
           "`plumewise project install`; for example:\n  " + manifest_entry(origin, folder);
}

/// The commands that check the repository out at the origin's ref into <folder>.
std::string checkout_commands(const model::GitOrigin& origin) {
    const std::string url = storage::redact_url_credentials(origin.url);
    switch (origin.ref.kind()) {
        case model::GitRef::Kind::Branch:
        case model::GitRef::Kind::Tag:
            // `git clone --branch` accepts tags as well as branches, but not commit ids, which is
            // why a commit needs a separate checkout after the clone.
            return "git clone --branch " + origin.ref.name() + " " + url + " <folder>";
        case model::GitRef::Kind::Commit:
            return "git clone " + url + " <folder> && git -C <folder> checkout " + origin.ref.name();
        case model::GitRef::Kind::Default:
            break;
    }
    return "git clone " + url + " <folder>";
}

// The global skills are recorded only in their lock, which commands write: there is no entry in
// which a user could name a folder, so the folder itself is added.
std::string global_advice(const model::GitOrigin& origin, const fs::path& folder) {
    return "\n" + origin_infer::global_checkout_advice(checkout_commands(origin), folder.generic_string());
}

}  // namespace

void refuse_unchosen_skill_folders(const fs::path& tree, const model::GitOrigin& origin, NewSource scope) {
    std::error_code ignored;
    if (fs::exists(tree / model::kSkillFileName, ignored)) return;
    const std::vector<fs::path> folders = cache::list_skill_folders(tree);
    // A lone folder passes only as a direct child of the root: `pdf` has one path component and is
    // let through, while `skills/pdf` has two and is refused although it is the only one.
    const bool one_at_the_top = folders.size() == 1 && std::distance(folders[0].begin(), folders[0].end()) == 1;
    // A tree with no skill folders also returns here, so this function does not report it. Past
    // this line the list is not empty, which the calls to `front()` below rely on.
    if (folders.empty() || one_at_the_top) return;
    throw ServiceError::validation(
        "Repository '" + storage::redact_url_credentials(origin.url) + "' has no SKILL.md at its root and " +
        std::to_string(folders.size()) + " skill folders below it:" + listing(folders) +
        (scope == NewSource::Global ? global_advice(origin, folders.front()) : project_advice(origin, folders.front())));
}

}  // namespace plumewise::core::install
