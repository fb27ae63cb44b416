/*
 * Builds the JSON form of a skill definition. The keys appear in the order they are assigned,
 * because ordered_json keeps insertion order, so moving a line in to_json changes the output.
 */
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/core/model/skill_definition.hpp"

#include <nlohmann/json.hpp>


namespace plumewise::core::model {

namespace {

using nlohmann::ordered_json;

// An absent value becomes null instead of a missing key, so the set of keys is the same for each
// skill. The converter runs only when there is a value.
template <typename T, typename Convert>
ordered_json or_null(const std::optional<T>& value, Convert convert) {
    return value ? ordered_json(convert(*value)) : ordered_json(nullptr);
}

ordered_json path_list(const std::vector<std::filesystem::path>& paths) {
    ordered_json list = ordered_json::array();
    for (const auto& path : paths) list.push_back(foundation::text::path_to_utf8(path));
    return list;
}

// Passes a value through unchanged, for optional fields that need no conversion.
auto same = [](const auto& value) { return value; };

}  // namespace

ordered_json SkillDefinition::to_json() const {
    ordered_json out = ordered_json::object();
    out["id"] = id.str();
    out["name"] = name;
    out["description"] = description;
    out["version"] = version;
    out["author"] = or_null(author, same);
    out["created_at"] = time::format_rfc3339(created_at);
    out["updated_at"] = time::format_rfc3339(updated_at);
    out["skill_file"] = foundation::text::path_to_utf8(skill_file);
    // An absent list is written as null, while a list that is present but empty becomes an empty
    // array.
    out["reference_files"] = or_null(reference_files, path_list);
    out["script_files"] = or_null(script_files, path_list);
    out["asset_files"] = or_null(asset_files, path_list);
    out["execution_environment"] = or_null(execution_environment, same);
    out["dependencies"] = or_null(dependencies, same);
    out["timeout"] = or_null(timeout, same);
    out["origin"] = origin.to_json();
    out["commit_hash"] = or_null(commit_hash, same);
    out["fetched_at"] = or_null(fetched_at, time::format_rfc3339);
    return out;
}

}  // namespace plumewise::core::model
