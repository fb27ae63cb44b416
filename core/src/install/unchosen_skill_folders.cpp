#include "install/unchosen_skill_folders.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "plumewise/core/cache/fetched_tree.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/origin_toml.hpp"
#include "plumewise/core/model/skill_md.hpp"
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
    if (folders.size() > shown) text += "\n  \u2026 and " + std::to_string(folders.size() - shown) + " more";
    return text;
}

std::string manifest_entry(const model::GitOrigin& origin, const fs::path& folder) {
    const model::GitOrigin chosen{storage::redact_url_credentials(origin.url), origin.ref, fs::path(folder.generic_string())};
    return folder.filename().string() + " = { origin = " + toml::render_inline(model::origin_inline(chosen)) + " }";
}

}  // namespace

void refuse_unchosen_skill_folders(const fs::path& tree, const model::GitOrigin& origin) {
    std::error_code ignored;
    if (fs::exists(tree / model::kSkillFileName, ignored)) return;
    const std::vector<fs::path> folders = cache::list_skill_folders(tree);
    const bool one_at_the_top = folders.size() == 1 && std::distance(folders[0].begin(), folders[0].end()) == 1;
    if (folders.empty() || one_at_the_top) return;
    throw ServiceError::validation(
        "Repository '" + storage::redact_url_credentials(origin.url) + "' has no SKILL.md at its root and " +
        std::to_string(folders.size()) + " skill folders below it:" + listing(folders) +
        "\nAdd one by its folder as `subdir` in skill-project.toml's [dependencies], then run "
        "`plumewise project install`; for example:\n  " + manifest_entry(origin, folders.front()));
}

}  // namespace plumewise::core::install
