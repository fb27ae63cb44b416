/*
 * Asks a registry's search endpoint for skills and converts the JSON answer.
 * search_registry_skills builds the URL, sends the request through the registry client, checks the
 * status and hands the body to parse_search_response; callers then apply summary_to_metadata as a
 * separate step. Parsing is strict, so one malformed element fails the whole answer, while
 * conversion is lenient and drops just the skills whose id is invalid.
 */
#include "plumewise/core/repository/client/registry_search.hpp"

#include <algorithm>
#include <cctype>

#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/repository/client/repository_client.hpp"
#include "plumewise/foundation/http/status_text.hpp"

namespace plumewise::core::repository {

namespace json = foundation::json;

using Json = nlohmann::json;
using registry_index::IndexEntry;

namespace {

// application/x-www-form-urlencoded
std::string form_encode(std::string_view text) {
    // Works on bytes, not characters: "a b/c" becomes "a+b%2Fc", and a two-byte UTF-8 letter
    // becomes two escapes.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // A plain char may be negative, which is undefined for isalnum and would give a negative
        // index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // High half first: '/' is 0x2F, so the digits are kHex[2] and kHex[15], giving "%2F".
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xf]);
        }
    }
    return out;
}

// Called for any status but 200. The four named codes get their own text, 503 falls in the server
// range, and a 302 or even a 204 ends as unexpected.
std::string status_failure(int status) {
    switch (status) {
        case 400: return "Bad request: Invalid query parameters";
        case 401: return "Unauthorized: Authentication required for this scope";
        case 403: return "Forbidden: Access denied to this scope";
        case 404: return "Not found: Registry endpoint not available";
        default: break;
    }
    if (status >= 500 && status <= 599) return "Server error: HTTP " + foundation::http::status_text(status);
    return "Unexpected HTTP status: " + foundation::http::status_text(status);
}

std::optional<time::UtcTime> read_published_at(const Json& value) {
    // Null means that no date is known; summary_to_metadata then puts the current time in its
    // place.
    if (value.is_null()) return std::nullopt;
    try {
        return time::parse_rfc3339(json::as_string(value));
    } catch (const time::TimestampParseError& failure) {
        // Recast as a JSON reading error so that the message names the field as well as the
        // reason.
        throw json::JsonReadError(std::string("invalid published_at: ") + failure.what());
    }
}

// The published_at field is declared as required although its reader accepts null. Only versions
// is declared optional.
SkillSummary read_summary(const Json& value) {
    SkillSummary summary;
    json::RecordReader record(value, "struct SkillSummary");
    record.required("id", summary.id);
    record.required("scope", summary.scope);
    record.required("name", summary.name);
    record.required("description", summary.description);
    record.required("latest_version", summary.latest_version);
    record.required("published_at", summary.published_at, read_published_at);
    record.optional("versions", summary.versions);
    record.read();
    return summary;
}


}  // namespace

// Trailing slashes are stripped first, so the joined path has no double slash. A false flag is
// left out, not sent as false. Scope "a b" with all_versions gives "?scope=a+b&all_versions=true";
// with no options there is no question mark.
std::string registry_search_url(std::string_view index_url, const RegistrySearchOptions& options) {
    while (index_url.ends_with('/')) index_url.remove_suffix(1);
    std::string url = std::string(index_url) + "/api/v1/registry/index/skills";
    std::vector<std::string> pairs;
    if (options.scope) pairs.push_back("scope=" + form_encode(*options.scope));
    if (options.all_versions) pairs.emplace_back("all_versions=true");
    if (options.include_pre_release) pairs.emplace_back("include_pre_release=true");
    for (std::size_t i = 0; i < pairs.size(); ++i) url += (i == 0 ? "?" : "&") + pairs[i];
    return url;
}

std::vector<SkillSummary> search_registry_skills(const registry::HttpRegistryClient& client,
                                                 const RegistrySearchOptions& options) {
    const std::string url = registry_search_url(client.index_url(), options);
    foundation::http::Response response;
    try {
        // The answer is held to the same size limit as index files, max_index_bytes.
        response = client.send_registry_get(url, client.options().max_index_bytes);
    } catch (const ServiceError& failure) {
        throw client_failure(std::string("HTTP request failed: ") + failure.what());
    }
    // Checked before parsing, so an error page is reported by its status and not as broken JSON.
    if (response.status != 200) throw client_failure(status_failure(response.status));
    try {
        // Syntax errors, wrong types and bad dates arrive as different exception types; catching
        // std::exception gives them one wording.
        return parse_search_response(response.body);
    } catch (const std::exception& failure) {
        throw client_failure(std::string("Failed to parse JSON response: ") + failure.what());
    }
}

// The top level must be an array. An empty one is valid and gives an empty list.
std::vector<SkillSummary> parse_search_response(std::string_view body) {
    const Json document = json::parse_strict(body);
    if (!document.is_array()) json::fail_invalid_type(document, "a sequence");
    std::vector<SkillSummary> summaries;
    for (const Json& element : document) summaries.push_back(read_summary(element));
    return summaries;
}

std::vector<service::SkillMetadata> summary_to_metadata(const std::vector<SkillSummary>& summaries) {
    std::vector<service::SkillMetadata> skills;
    for (const SkillSummary& summary : summaries) {
        try {
            model::validate_skill_id(summary.id);
        } catch (const ServiceError&) {
            // A skill whose id fails validation is left out, and the others are still returned.
            continue;
        }
        // The token estimate is the description's length in bytes divided by four, rounded down:
        // 10 bytes give 2, and fewer than 4 give 0.
        skills.push_back(service::SkillMetadata{.id = summary.id,
                                       .name = summary.name,
                                       .description = summary.description,
                                       .version = summary.latest_version,
                                       .token_estimate = summary.description.size() / 4,
                                       .last_updated = summary.published_at.value_or(time::utc_now())});
    }
    return skills;
}

}  // namespace plumewise::core::repository
