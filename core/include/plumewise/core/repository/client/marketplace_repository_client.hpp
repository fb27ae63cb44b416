#pragma once

// The client of git-marketplace, zip-url and local repositories, built around a private sources
// manager whose only source is the repository.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/repository/client/repository_client.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"
#include "plumewise/core/sources/marketplace_listing.hpp"
#include "plumewise/core/sources/source_skills.hpp"
#include "plumewise/core/sources/sources_manager.hpp"

namespace plumewise::core::repository {

class MarketplaceRepositoryClient final : public RepositoryClient {
public:
    /// Throws ServiceError Custom: "HttpRegistry should use HttpRegistryClient", "Failed to create
    /// temp dir for repository: {error}", "Failed to load sources manager: {error}", "Failed to
    /// add source: {error}".
    explicit MarketplaceRepositoryClient(const RepositoryDefinition& definition,
                                         sources::ListingFetchOptions options = {});
    ~MarketplaceRepositoryClient() override;
    MarketplaceRepositoryClient(const MarketplaceRepositoryClient&) = delete;
    MarketplaceRepositoryClient& operator=(const MarketplaceRepositoryClient&) = delete;

    std::vector<service::SkillMetadata> list_skills() const override;
    /// A local repository's listing also says which skill folders it could not read.
    RepositoryListing list_catalogue() const override;
    std::optional<service::SkillMetadata> get_skill(std::string_view id,
                                           const std::optional<std::string>& version) const override;
    /// Case-insensitive on id, name and description; an empty query keeps every record.
    std::vector<service::SkillMetadata> search_skills(std::string_view query) const override;
    /// The skill's folder packed, for a local or zip-url repository. A git marketplace's skills
    /// are fetched from the catalogue's tree instead: a client failure says so.
    std::string download_skill(std::string_view id, std::string_view version) const override;
    /// Every listed version of the skill in listing order, repeats included.
    std::vector<std::string> list_versions(std::string_view id) const override;
    void forget_listing() const override;

private:
    void remove_temp_dir() const;

    std::string download_zip_url(std::string_view id, std::string_view version) const;

    std::filesystem::path temp_dir_;
    std::unique_ptr<sources::SourcesManager> sources_;
    std::string name_;
    manifest::RepositoryConnection config_;
    sources::ListingFetchOptions options_;
};

/// The records with a valid id as metadata: version "1.0.0" when none, token estimate 0.
std::vector<service::SkillMetadata> source_skill_to_metadata(const std::vector<sources::SourceSkillInfo>& records);

/// The one folder below `root` whose SKILL.md names this id and version; folders whose identity
/// cannot be read are passed over, since they are other skills'. Throws a client failure when
/// several match (naming them), or when none does (naming the unreadable SKILL.md of a folder
/// named like the id, when there is one).
std::filesystem::path find_skill_folder(const std::filesystem::path& root, std::string_view id,
                                        std::string_view version);

/// The left-out folder named like the skill `id` (its last names equal the id), if any.
std::optional<sources::LeftOutSkillFolder> left_out_folder_named(const std::vector<sources::LeftOutSkillFolder>& left_out,
                                                                 std::string_view id);

/// "cannot read {path}/SKILL.md: {reason}".
std::string unreadable_skill_text(const sources::LeftOutSkillFolder& folder);

/// The folder's regular files as an in-memory ZIP archive. Throws a client failure, "marketplace
/// skill '{id}' contains a symbolic link" for a link inside the folder.
std::string pack_skill_folder(const std::filesystem::path& folder, std::string_view id);

}  // namespace plumewise::core::repository
