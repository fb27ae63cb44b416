/*
 * Looks at a folder for an existing manifest and SKILL.md, reads the SKILL.md, and writes the new
 * manifest text atomically.
 */
#include "plumewise/core/manifest/init_folder.hpp"

#include <system_error>

#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::core::manifest {

namespace fs = std::filesystem;

InitFolder look_at_init_folder(const fs::path& folder) {
    // With an error code passed, `exists` does not throw; a path that cannot be examined counts as
    // absent.
    std::error_code ignored;
    return {.has_manifest = fs::exists(folder / model::kProjectManifestFileName, ignored),
            .has_skill_md = fs::exists(folder / model::kSkillFileName, ignored)};
}

std::string read_init_skill_md(const fs::path& folder) {
    return foundation::files::read_file(folder / model::kSkillFileName);
}

void write_init_manifest(const fs::path& path, std::string_view text) { model::write_file_atomic(path, text); }

}  // namespace plumewise::core::manifest
