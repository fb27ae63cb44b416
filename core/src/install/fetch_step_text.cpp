/*
 * Builds the one-line progress text shown while an origin is fetched, with an optional counter, a
 * short name and the location, which has its credentials redacted for git and ZIP URLs.
 */
#include "plumewise/core/install/fetch_step_text.hpp"

#include "plumewise/core/manifest/origin_labels.hpp"
#include "plumewise/core/storage/git_commands.hpp"

namespace plumewise::core::install {

namespace {

std::string last_segment(std::string_view location) {
    location = location.substr(0, location.find_first_of("?#"));
    while (location.size() > 1 && location.ends_with('/')) location.remove_suffix(1);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is the
    // name. For example "a/tool.git/?x=1" is cut down to "tool".
    std::string_view name = location.substr(location.find_last_of('/') + 1);
    for (const std::string_view suffix : {".git", ".zip", ".ZIP"}) {
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            name.remove_suffix(suffix.size());
            break;
        }
    }
    return std::string(name);
}

}  // namespace

std::string fetch_step_text(const model::Origin& origin, const std::optional<std::string>& skill_id,
                            const std::optional<FetchPosition>& position) {
    std::string location = manifest::origin_location_text(origin);
    if (origin.kind() == model::Origin::Kind::Git || origin.kind() == model::Origin::Kind::ZipUrl) {
        location = storage::redact_url_credentials(location);
    }
    std::string name = skill_id.value_or("");
    // An empty ID counts as none. The name then comes from the git subdirectory if there is one,
    // since the URL would name the whole repository.
    if (name.empty()) {
        const auto* git = origin.get_if<model::GitOrigin>();
        name = git && git->subdir ? last_segment(git->subdir->generic_string()) : last_segment(location);
    }
    std::string counted;
    if (position && position->total > 1) {
        counted = std::to_string(position->number) + "/" + std::to_string(position->total) + " ";
    }
    return "Fetching " + counted + name + " (" + location + ")\u2026";
}

}  // namespace plumewise::core::install
