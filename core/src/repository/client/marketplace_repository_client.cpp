/*
 * Presents a git marketplace, a ZIP location or a local folder as a repository client. The
 * constructor turns the definition into one source and registers it, under the repository's name,
 * with a sources manager whose file stands in a temporary folder owned by the client. Lookup by
 * id, search and version lists are filters over the full listing from list_catalogue, so they
 * share its cost and its errors. Downloads part by connection kind: a ZIP location is fetched over
 * HTTP, a local folder is packed in memory, and a git marketplace is refused.
 */
#include "plumewise/core/repository/client/marketplace_repository_client.hpp"

#include <system_error>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/containers/overloaded.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/http/client.hpp"
#include "plumewise/foundation/http/status_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::repository {

namespace fs = std::filesystem;

namespace {

// Only a Pat credential reaches the source, and it goes as the name of an environment variable.
// With another kind, or with none, auth stays empty. A local source takes no credential at all.
sources::SourceConfig source_definition_from_repository(const RepositoryDefinition& definition) {
    std::optional<sources::SourceAuth> auth;
    if (definition.auth && definition.auth->type == RepositoryAuthType::Pat) {
        auth = sources::PatSourceAuth{.env_var = manifest::token_variable(*definition.auth)};
    }
    return std::visit(
        foundation::containers::Overloaded{
            [](const manifest::HttpRegistryConnection&) -> sources::SourceConfig {
                throw ServiceError::custom("HttpRegistry should use HttpRegistryClient");
            },
            [&](const manifest::GitMarketplaceConnection& git) -> sources::SourceConfig {
                return sources::GitSource{.url = git.url, .branch = git.branch, .tag = git.tag, .auth = auth};
            },
            [&](const manifest::ZipUrlConnection& zip) -> sources::SourceConfig {
                return sources::ZipUrlSource{.base_url = zip.zip_url, .auth = auth};
            },
            [](const manifest::LocalConnection& local) -> sources::SourceConfig {
                return sources::LocalSource{.path = local.path};
            },
        },
        definition.connection);
}

// Throws instead of returning an empty path, so the constructor can build file names under the
// result without a check.
fs::path make_temp_dir() {
    std::error_code error;
    fs::path folder = foundation::files::create_temp_folder("plumewise-repo-", error);
    if (error) throw ServiceError::custom("Failed to create temp dir for repository: " + error.message());
    // A client the program still holds when it ends is not destroyed.
    foundation::files::remove_at_end_if_left(folder);
    return folder;
}

// Callers run this before they ask for the listing, so a malformed id fails without the cost of
// reading the source.
model::SkillId checked_id(std::string_view id) {
    try {
        return model::validate_skill_id(std::string(id));
    } catch (const ServiceError& failure) {
        throw client_failure(std::string("Invalid skill ID: ") + failure.what());
    }
}

/// The result of `call`; a sources error it throws goes on as a client failure, `prefix` before
/// the sources error's text.
template <typename Call>
decltype(auto) sources_as_client_failure(const std::string& prefix, Call&& call) {
    // The text opens as client_failure's does: with the prefix "Failed to get skills: " a caller
    // reads "Client error: Failed to get skills: " and then the source's own words.
    return context_as(ServiceError::Kind::Source, ServiceError::Kind::Repository, "Client error: " + prefix,
                      std::forward<Call>(call));
}

// The query must be in lower case already; only the text is lowered here. An empty query is found
// at position 0 and so matches every text.
bool contains_lower(const std::string& text, const std::string& lower_query) {
    return foundation::text::to_lower_unicode(text).find(lower_query) != std::string::npos;
}

}  // namespace

MarketplaceRepositoryClient::MarketplaceRepositoryClient(const RepositoryDefinition& definition,
                                                         sources::ListingFetchOptions options)
    : name_(definition.name), config_(definition.connection), options_(std::move(options)) {
    // Runs before the temporary folder is made: an HTTP registry definition throws here and leaves
    // nothing on disk to remove.
    sources::SourceConfig source = source_definition_from_repository(definition);
    temp_dir_ = make_temp_dir();
    using Kind = ServiceError::Kind;
    // The destructor does not run for an object whose constructor throws, so the folder has to be
    // removed here before the error goes on.
    try {
        sources_ = std::make_unique<sources::SourcesManager>(temp_dir_ / "sources.toml");
        context_as(Kind::Source, Kind::Custom, "Failed to load sources manager: ",
                   [&] { sources::load_sources_toml(*sources_); });
        context_as(Kind::Source, Kind::Custom, "Failed to add source: ", [&] {
            // name_ is the key under which list_catalogue and download_zip_url find the source
            // again, so both sides must use the same string.
            sources_->add_source(name_, std::move(source), manifest::nonnegative_priority(definition));
        });
    } catch (...) {
        remove_temp_dir();
        throw;
    }
}

MarketplaceRepositoryClient::~MarketplaceRepositoryClient() { remove_temp_dir(); }

// Runs in the destructor and while another error is in flight, so a failed removal is ignored
// rather than thrown. The last call takes back the end-of-program removal that make_temp_dir asked
// for.
void MarketplaceRepositoryClient::remove_temp_dir() const {
    std::error_code ignored;
    fs::remove_all(temp_dir_, ignored);
    foundation::files::forget_at_end(temp_dir_);
}

std::vector<service::SkillMetadata> MarketplaceRepositoryClient::list_skills() const { return list_catalogue().skills; }

// Returns the skills together with the folders that the source left out. list_skills keeps just
// the first half. Records with an invalid id are dropped during conversion and are not added to
// left_out.
RepositoryListing MarketplaceRepositoryClient::list_catalogue() const {
    const std::optional<sources::SourceDefinition> source = sources::sources_map_lookup(*sources_, name_);
    if (!source) throw client_failure("Source not found");
    sources::SourceSkillListing listing = sources_as_client_failure("Failed to get skills: ", [&] {
        return sources::list_source_skills_with_left_out(*sources_, *source, options_);
    });
    return {source_skill_to_metadata(listing.skills), std::move(listing.left_out)};
}

// Both id and version are compared exactly. Without a version the first record with the id is
// returned, so the order of the listing decides. No match gives nullopt, while an invalid id
// throws.
std::optional<service::SkillMetadata> MarketplaceRepositoryClient::get_skill(std::string_view id,
                                                                    const std::optional<std::string>& version) const {
    const model::SkillId checked = checked_id(id);
    for (service::SkillMetadata& skill : list_skills()) {
        // The loop variable is a reference into the temporary list, so the explicit move is what
        // avoids copying the record into the optional.
        if (skill.id == checked.str() && (!version || skill.version == *version)) return std::move(skill);
    }
    return std::nullopt;
}

// Keeps the order of the listing and adds a skill once even if the query occurs in its id, name
// and description alike. An empty query returns the whole listing.
std::vector<service::SkillMetadata> MarketplaceRepositoryClient::search_skills(std::string_view query) const {
    const std::string lower_query = foundation::text::to_lower_unicode(query);
    std::vector<service::SkillMetadata> found;
    for (service::SkillMetadata& skill : list_skills()) {
        if (contains_lower(skill.id, lower_query) || contains_lower(skill.name, lower_query) ||
            contains_lower(skill.description, lower_query)) {
            found.push_back(std::move(skill));
        }
    }
    return found;
}

// Versions come in listing order, unsorted and with duplicates kept. An unknown id gives an empty
// list, not an error.
std::vector<std::string> MarketplaceRepositoryClient::list_versions(std::string_view id) const {
    const model::SkillId checked = checked_id(id);
    std::vector<std::string> versions;
    for (const service::SkillMetadata& skill : list_skills()) {
        if (skill.id == checked.str()) versions.push_back(skill.version);
    }
    return versions;
}

// Can be const because the cache lives behind the sources_ pointer. Call it before listing when
// the current state of the source matters.
void MarketplaceRepositoryClient::forget_listing() const { sources_->clear_listing_cache(); }

// Both id and version must be exact here; no branch picks a latest version.
std::string MarketplaceRepositoryClient::download_skill(std::string_view id, std::string_view version) const {
    return std::visit(
        foundation::containers::Overloaded{
            [](const manifest::HttpRegistryConnection&) -> std::string {
                throw not_implemented_failure();
            },
            [&](const manifest::ZipUrlConnection&) { return download_zip_url(id, version); },
            [&](const manifest::LocalConnection& local) {
                // find_skill_folder throws unless exactly one folder matches, so packing starts
                // from an unambiguous folder.
                return pack_skill_folder(find_skill_folder(local.path, id, version), id);
            },
            // Installs take these from the catalogue commit's tree (install::fetch_repository_origin).
            [&](const manifest::GitMarketplaceConnection&) -> std::string {
                throw client_failure("skills of git marketplace '" + name_ + "' are fetched from the catalogue's tree, not downloaded ('" +
                                     std::string(id) + "@" + std::string(version) + "')");
            },
        },
        config_);
}

// Reads the marketplace document itself instead of list_skills, because the converted metadata is
// filled without a download URL.
std::string MarketplaceRepositoryClient::download_zip_url(std::string_view id, std::string_view version) const {
    const std::string label = std::string(id) + "@" + std::string(version);
    const sources::MarketplaceJson listing =
        sources_as_client_failure("", [&] { return sources::marketplace_for_source(*sources_, name_, options_); });
    // If the document lists the same id and version twice, the first record supplies the URL.
    const auto found = std::find_if(listing.skills.begin(), listing.skills.end(), [&](const auto& skill) {
        return skill.id == id && skill.version == version;
    });
    if (found == listing.skills.end()) {
        throw client_failure("skill '" + label + "' is absent from repository '" + name_ + "'");
    }
    if (!found->download_url) {
        throw client_failure("repository '" + name_ + "' does not publish a download URL for '" + label +
                                            "'");
    }
    const std::string& url = *found->download_url;
    // The package request obeys the same timeouts and CA file as the listing requests.
    foundation::http::ClientOptions client_options;
    client_options.connect_timeout = options_.connect_timeout;
    client_options.total_timeout = options_.total_timeout;
    client_options.ca_file = options_.ca_file;
    foundation::http::Response response;
    try {
        response = foundation::http::Client(client_options).send(foundation::http::Request{.url = url});
    } catch (const foundation::http::HttpError& failure) {
        // TooLarge concerns the body of an answer that has begun to arrive, so it is worded as a
        // failed read; other kinds are worded as a failed download.
        const bool reading = failure.kind() == foundation::http::HttpError::Kind::TooLarge;
        throw client_failure((reading ? "failed to read '" : "failed to download '") + url + "': " +
                                            failure.what());
    }
    // An error status is an ordinary response and not an HttpError, so it needs its own check, or
    // the server's error page would be returned as the package.
    if (!response.ok()) {
        throw client_failure("failed to download '" + url + "': HTTP " +
                                            foundation::http::status_text(response.status));
    }
    // The body is a member of a local object, which a plain return would copy.
    return std::move(response.body);
}

// A record without a version is given "1.0.0". The clock is read once, so the records of one call
// share last_updated, which is the time of conversion and not of publication.
std::vector<service::SkillMetadata> source_skill_to_metadata(const std::vector<sources::SourceSkillInfo>& records) {
    std::vector<service::SkillMetadata> skills;
    const time::UtcTime now = time::utc_now();
    for (const sources::SourceSkillInfo& record : records) {
        try {
            model::validate_skill_id(record.id);
        } catch (const ServiceError&) {
            // One record with a bad id is passed over so that the rest of the listing stays
            // usable.
            continue;
        }
        skills.push_back(service::SkillMetadata{.id = record.id, .name = record.name, .description = record.description,
                                       .version = record.version.value_or("1.0.0"), .last_updated = now});
    }
    return skills;
}

}  // namespace plumewise::core::repository
