/*
 * Decides whether a selected skill matches a digest, trying its resolved checksum before its
 * installed folder.
 */
#include "plumewise/core/resolution/locked_digest.hpp"

#include "plumewise/core/model/recorded_digest.hpp"

namespace plumewise::core::resolution {

bool locked_digest_matches(const SelectedSkill& skill, std::string_view digest) {
    const std::optional<std::string>& checksum = skill.resolved().checksum;
    // Without a checksum the folder is not consulted.
    if (!checksum) return false;
    if (*checksum == digest) return true;
    return model::content_digest_matches(skill.installed.fetched.skill_dir, digest);
}

}  // namespace plumewise::core::resolution
