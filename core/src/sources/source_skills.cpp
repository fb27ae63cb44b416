/*
 * Lists the skills that configured sources offer, as one flat record type whatever the kind of
 * source. A local source is walked on disk, and each skill folder ends up either as a skill or as
 * a left-out folder with the reason. The other kinds are fetched through the marketplace listing
 * and copied across. list_source_skills drops the left-out part, and list_all_skills joins the
 * results of the manager's sources in priority order.
 */
#include "plumewise/core/sources/source_skills.hpp"

#include <algorithm>
#include <system_error>
#include <variant>

#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/manifest/skill_identity.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/sources/sources_error.hpp"
#include "plumewise/core/storage/skill_dir_walk.hpp"

namespace plumewise::core::sources {

namespace fs = std::filesystem;

namespace {

/// The skill of one folder, or why it cannot be read.
std::variant<SourceSkillInfo, std::string> local_skill(const fs::path& skill_md, const std::string& source) {
    const fs::path folder = skill_md.parent_path();
    // The file text, its metadata and the folder's identity are all read inside one try, so a
    // ServiceError from any of them becomes the reason text and the caller can carry on with the
    // next folder.
    try {
        const std::string text = model::read_outside_file(skill_md, model::OutsideLinks::Refuse);
        const model::SkillBasics basics = model::skill_metadata_with_defaults(text, folder);
        manifest::SkillIdentity identity = manifest::load_skill_identity(folder);
        return SourceSkillInfo{.id = identity.id.str(), .name = basics.name, .description = basics.description,
                               .source = source, .version = std::move(identity.version)};
    } catch (const ServiceError& failure) {
        return std::string(failure.what());
    }
}

SourceSkillListing list_local_skills(const LocalSource& local, const std::string& source) {
    fs::path root = local.path;
    // A relative path is resolved against the process's current directory at the time of the call,
    // so the same source can point elsewhere after a directory change.
    if (root.is_relative()) {
        std::error_code error;
        const fs::path cwd = fs::current_path(error);
        if (error) throw sources_io_error(IoError(error));
        root = cwd / root;
    }
    std::error_code error;
    // status follows symbolic links, so a link to a directory is accepted as the root.
    const fs::file_status status = fs::status(root, error);
    if (!fs::exists(status)) throw sources_config_not_found(root);
    if (!fs::is_directory(status)) {
        throw sources_io_error(IoError(std::make_error_code(std::errc::not_a_directory),
                                       "Path is not a directory: " + root.string()));
    }
    SourceSkillListing listing;
    std::error_code unread;  // an unreadable entry is passed over
    for (const fs::path& folder :
         storage::find_skill_folders(root, storage::SearchStart::HoldsSkills, storage::is_named_skill_file, unread)) {
        std::variant<SourceSkillInfo, std::string> skill = local_skill(folder / model::kSkillFileName, source);
        if (auto* read = std::get_if<SourceSkillInfo>(&skill)) {
            listing.skills.push_back(std::move(*read));
        } else {
            // The path is worked out from the text alone and uses forward slashes on every
            // platform: root /w/skills and folder /w/skills/a/b give "a/b".
            listing.left_out.push_back({folder.lexically_relative(root).generic_string(), std::get<std::string>(std::move(skill))});
        }
    }
    // Only the left-out folders are sorted here; the skills keep the order in which the walk
    // returned their folders.
    std::sort(listing.left_out.begin(), listing.left_out.end(),
              [](const LeftOutSkillFolder& a, const LeftOutSkillFolder& b) { return a.path < b.path; });
    return listing;
}

}  // namespace

SourceSkillListing list_source_skills_with_left_out(const SourcesManager& manager, const SourceDefinition& source,
                                                    const ListingFetchOptions& options) {
    // Local sources never use the manager or the fetch options. For the other kinds left_out stays
    // empty.
    if (const auto* local = std::get_if<LocalSource>(&source.source)) return list_local_skills(*local, source.name);
    const MarketplaceJson listing = load_marketplace_listing(manager, source.name, source.source, options);
    SourceSkillListing listed;
    listed.skills.reserve(listing.skills.size());
    for (const MarketplaceSkill& skill : listing.skills) {
        listed.skills.push_back(SourceSkillInfo{.id = skill.id, .name = skill.name, .description = skill.description,
                                                .source = source.name, .version = skill.version});
    }
    return listed;
}

std::vector<SourceSkillInfo> list_source_skills(const SourcesManager& manager, const SourceDefinition& source,
                                                const ListingFetchOptions& options) {
    return list_source_skills_with_left_out(manager, source, options).skills;
}

std::vector<SourceSkillInfo> list_all_skills(const SourcesManager& manager, const ListingFetchOptions& options) {
    std::vector<SourceDefinition> sources;
    for (const auto& [name, source] : manager.sources()) sources.push_back(source);
    // Lower numbers come first, so priorities 10, 0 and 5 are listed as 0, 5, 10. Equal priorities
    // keep the order in which the manager yields them.
    std::stable_sort(sources.begin(), sources.end(),
                     [](const SourceDefinition& a, const SourceDefinition& b) { return a.priority < b.priority; });
    std::vector<SourceSkillInfo> skills;
    for (const SourceDefinition& source : sources) {
        // An exception from one source ends the whole call, and nothing gathered so far is
        // returned. A skill offered by two sources appears twice, told apart by its source field.
        std::vector<SourceSkillInfo> listed = list_source_skills(manager, source, options);
        skills.insert(skills.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    return skills;
}

}  // namespace plumewise::core::sources
