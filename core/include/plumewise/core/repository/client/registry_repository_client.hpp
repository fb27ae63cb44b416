#pragma once

// The registry client as a RepositoryClient.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/registry/client.hpp"
#include "plumewise/core/repository/client/repository_client.hpp"

namespace plumewise::core::repository {

/// The registry client behind the RepositoryClient interface.
class RegistryRepositoryClient final : public RepositoryClient {
public:
    explicit RegistryRepositoryClient(registry::HttpRegistryClient client) : client_(std::move(client)) {}

    const registry::HttpRegistryClient& registry() const { return client_; }

    std::vector<service::SkillMetadata> list_skills() const override;
    /// Without a version, the index line with the greatest `vers` by byte comparison.
    std::optional<service::SkillMetadata> get_skill(std::string_view id,
                                           const std::optional<std::string>& version) const override;
    /// Always empty.
    std::vector<service::SkillMetadata> search_skills(std::string_view query) const override;
    std::string download_skill(std::string_view id, std::string_view version) const override;
    std::vector<std::string> list_versions(std::string_view id) const override;

private:
    registry::HttpRegistryClient client_;
};

}  // namespace plumewise::core::repository
