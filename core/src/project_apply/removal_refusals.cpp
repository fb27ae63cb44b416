/*
 * Words the refusals for a skill folder that a removal will not delete, and compares such a folder
 * with the checksum recorded for it. The scope decides whether the suggested commands carry
 * --global.
 */
#include "project_apply/removal_refusals.hpp"

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/special_file.hpp"

namespace plumewise::core::project_apply {

// The text opens with a full stop because it is appended straight to a message that has none.
std::string kept_folder_advice(const std::string& id, const std::filesystem::path& folder, RemovalScope scope) {
    const std::string global = scope == RemovalScope::Global ? " --global" : "";
    return ". Delete " + folder.string() + " yourself (what is in it goes with it) and run `plumewise skill remove " +
           id + global + "` again; or delete it and run `plumewise project install" + global +
           "` to get the locked content back";
}

bool folder_holds_locked_content(const std::filesystem::path& folder, std::string_view checksum, const std::string& id,
                                 RemovalScope scope) {
    // Differing content is an ordinary false, not an error. Only a special-file refusal is
    // reworded with the skill's name and the advice; other errors pass through unchanged.
    try {
        return model::content_digest_matches(folder, checksum);
    } catch (const ServiceError& error) {
        if (!model::is_special_file_refusal(error)) throw;
        const std::string skill = scope == RemovalScope::Global ? "global skill '" : "Skill '";
        throw ServiceError::validation(skill + id + "' cannot be checked for local edits: " + error.detail() +
                                       kept_folder_advice(id, folder, scope));
    }
}

}  // namespace plumewise::core::project_apply
