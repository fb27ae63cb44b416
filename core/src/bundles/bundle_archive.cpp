#include "plumewise/core/bundles/bundle_archive.hpp"

#include <optional>
#include <vector>

#include "model/io_failure.hpp"
#include "model/temp_folder.hpp"
#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

/// A new owner-only folder in the system's temporary folder: member folders are copied out of it
/// into projects, so nobody else may place anything there.
storage::TempCheckout make_extraction_folder() {
    std::error_code error;
    fs::path folder = create_temp_folder(".tmp", error);
    throw_if_failed(error);
    return storage::TempCheckout(std::move(folder));
}

/// The sub-folders of `folder`, links left out; none when `folder` does not exist.
std::vector<fs::path> sub_folders(const fs::path& folder) {
    std::vector<fs::path> folders;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return folders;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (fs::is_directory(it->symlink_status(error))) folders.push_back(it->path());
    }
    throw_if_failed(error);
    return folders;
}

bool holds_skill_md(const fs::path& folder) {
    std::error_code ignored;
    return fs::is_regular_file(folder / "SKILL.md", ignored);
}

std::optional<SkillId> member_id(std::string text) {
    try {
        return validate_skill_id(std::move(text));
    } catch (const ServiceError&) {
        return std::nullopt;
    }
}

void add_member_if_skill(std::map<std::string, BundleMemberSource>& members, const fs::path& folder,
                         std::string id_text) {
    if (!holds_skill_md(folder)) return;
    const std::optional<SkillId> id = member_id(std::move(id_text));
    if (!id) return;
    DigestPair digests;
    digests.current = content_digest_v2(folder);
    digests.legacy = legacy_content_digest(folder);
    members.emplace(id->str(), BundleMemberSource{id->str(), folder, std::move(digests)});
}

std::map<std::string, BundleMemberSource> find_members(const fs::path& skills) {
    std::map<std::string, BundleMemberSource> members;
    for (const fs::path& first : sub_folders(skills)) {
        const std::string name = first.filename().string();
        add_member_if_skill(members, first, name);
        for (const fs::path& second : sub_folders(first)) {
            add_member_if_skill(members, second, name + "/" + second.filename().string());
        }
    }
    return members;
}

}  // namespace

BundleArchive read_bundle_archive(const fs::path& archive) {
    storage::TempCheckout extraction_dir = make_extraction_folder();
    cache::extract_zip_safely(archive, extraction_dir.path());
    std::map<std::string, BundleMemberSource> members = find_members(extraction_dir.path() / "skills");
    return BundleArchive{std::move(extraction_dir), std::move(members)};
}

bool digest_matches_with_legacy(const DigestPair& pair, std::string_view recorded) {
    if (recorded == pair.current) return true;
    if (recorded != pair.legacy) return false;
    warn_legacy_digest_accepted();
    return true;
}

}  // namespace plumewise::core::bundles
