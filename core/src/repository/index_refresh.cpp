/*
 * Rebuilds the cached index of one repository from a fresh listing. For a git marketplace it first
 * resolves the configured ref and records the commit in the cache, then lists the skills through
 * the manager's client, groups the versions and saves the index with a text that names its source.
 * The index is written last, so a failed listing leaves the earlier index file in place, although
 * a new commit may already be recorded.
 */
#include "plumewise/core/repository/index_refresh.hpp"


#include "plumewise/core/cache/cache_index_files.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/containers/overloaded.hpp"
#include "plumewise/core/sources/source_index.hpp"
#include "plumewise/core/storage/git_commands.hpp"
#include "plumewise/core/storage/git_storage.hpp"

namespace plumewise::core::repository {

namespace {

// Loads the recorded resolutions, replaces the entry for this URL and ref, and saves them all, so
// entries of other repositories survive.
void record_current_commit(const RepositoryManager& manager, const std::filesystem::path& cache_root,
                           const std::string& name, const manifest::GitMarketplaceConnection& git) {
    std::string commit;
    try {
        // Done before the resolutions are loaded: if the ref cannot be resolved, the cache file is
        // not touched.
        commit = storage::GitStorage(manager.client_options().listing.git).fetch_commit(git.url, git.branch, git.tag);
    } catch (const ServiceError& failure) {
        throw ServiceError::custom("failed to resolve current ref for '" + name + "': " + failure.what());
    }
    cache::GitResolutions resolutions = cache::GitResolutions::load(cache_root);
    resolutions.entries[cache::git_resolution_key(git.url, cache::git_ref_cache_key(marketplace_git_ref(git)))] =
        cache::GitResolution{.sha = commit, .resolved_at = time::utc_now()};
    resolutions.save(cache_root);
}

// The listing has one record for each version, so a skill with three versions arrives here as
// three records.
sources::SourceIndex index_of(const std::vector<service::SkillMetadata>& skills) {
    std::vector<sources::ListedSkillVersion> records;
    for (const service::SkillMetadata& skill : skills) records.push_back({skill.id, skill.name, skill.description, skill.version});
    return sources::group_listed_versions(records);
}

}  // namespace

// A branch wins over a tag when both are set, and with neither the default branch is meant.
// repository_index_source applies the same order, and the two must agree.
model::GitRef marketplace_git_ref(const manifest::GitMarketplaceConnection& git) {
    if (git.branch) return model::GitRef::branch(*git.branch);
    if (git.tag) return model::GitRef::tag(*git.tag);
    return model::GitRef::default_branch();
}

// Credentials are taken out of URLs because the text is saved in the index file. A git marketplace
// also carries its ref: branch main ends in "#branch:main", tag v1 in "#tag:v1", and no ref in
// "#HEAD". A changed URL or ref thus gives a different text.
std::string repository_index_source(const RepositoryDefinition& definition) {
    const std::string kind(manifest::repository_kind_name(definition.type));
    return std::visit(foundation::containers::Overloaded{
                          [&](const manifest::HttpRegistryConnection& http) {
                              return kind + "+" + storage::redact_url_credentials(http.index_url);
                          },
                          [&](const manifest::GitMarketplaceConnection& git) {
                              return kind + "+" + storage::redact_url_credentials(git.url) +
                                     (git.branch ? "#branch:" + *git.branch : git.tag ? "#tag:" + *git.tag : "#HEAD");
                          },
                          [&](const manifest::ZipUrlConnection& zip) {
                              return kind + "+" + storage::redact_url_credentials(zip.zip_url);
                          },
                          [&](const manifest::LocalConnection& local) { return kind + "+" + local.path; },
                      },
                      definition.connection);
}

std::size_t resolve_current_ref(const RepositoryManager& manager, const std::filesystem::path& cache_root,
                                const std::string& name) {
    const std::optional<RepositoryDefinition> definition = manager.get_repository(name);
    if (!definition) throw ServiceError::custom("Repository '" + name + "' not found");
    // Other connection kinds have no commit to record and go straight to the listing.
    if (const auto* git = std::get_if<manifest::GitMarketplaceConnection>(&definition->connection)) {
        record_current_commit(manager, cache_root, name, *git);
    }
    // Declared outside the try block so that a failure to connect and a failure to list get
    // different messages.
    RepositoryClientHandle client;
    try {
        client = manager.get_client(name);
    } catch (const ServiceError& failure) {
        throw ServiceError::custom("failed to connect to repository '" + name + "': " + failure.what());
    }
    const std::vector<service::SkillMetadata> skills = context_as(
        ServiceError::Kind::Repository, ServiceError::Kind::Custom, "failed to list skills for '" + name + "': ", [&] {
            // A refresh reads the repository as it is now, not a listing the client kept.
            client->forget_listing();
            return client->list_skills();
        });
    sources::SourceIndex index = index_of(skills);
    // Set after the grouping, which sees just the skills and cannot know where they came from.
    index.source = repository_index_source(*definition);
    sources::SourceIndex::save(cache_root, name, index);
    // Counts index entries after grouping, which can be fewer than the records listed.
    return index.entries.size();
}

}  // namespace plumewise::core::repository
