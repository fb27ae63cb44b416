/*
 * Keeps commands and groups in maps keyed by "/"-joined paths and refuses registrations that would
 * make a path ambiguous. A command is a leaf: nothing may lie beneath it, and no path may equal or
 * pass through an alias of a registered command. Aliases are not stored as keys; they are worked
 * out from the specs whenever a path is checked, so find_command and get_command do not resolve
 * them.
 */
#include "plumewise/framework/command/command_registry.hpp"

#include <set>

#include "plumewise/framework/command/app_errors.hpp"

namespace plumewise::framework::command {

namespace {

// The path key an alias denotes: a key of its own when it contains "/", else the command's key
// with its last segment replaced.
std::string resolve_alias(std::string_view command_key, std::string_view alias) {
    // For the command "mcp/install", alias "add" denotes "mcp/add", while "tools/add" is taken as
    // it stands. For a command at the root, "add" is simply "add".
    if (alias.find('/') != std::string_view::npos) return std::string(alias);
    auto last_slash = command_key.rfind('/');
    if (last_slash == std::string_view::npos) return std::string(alias);
    return std::string(command_key.substr(0, last_slash + 1)).append(alias);
}

// Keys of the paths made of the first 1, 2, ... n-1 segments.
std::vector<std::string> proper_prefix_keys(const std::vector<std::string>& segments) {
    std::vector<std::string> keys;
    std::string key;
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty path. {"a", "b",
    // "c"} gives "a" and "a/b".
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        if (i > 0) key += '/';
        key += segments[i];
        keys.push_back(key);
    }
    return keys;
}

template <typename Map>
bool has_key_below(const Map& map, const std::string& prefix) {
    // Keys are sorted, so if the first key not less than the prefix does not start with it, no key
    // does.
    auto next = map.lower_bound(prefix);
    return next != map.end() && next->first.starts_with(prefix);
}

}  // namespace

// Requires a non-null entry.spec, which is dereferenced for the alias check.
void CommandRegistry::register_command(const CommandPath& path, CommandEntry entry) {
    const std::string key = path.key();
    if (contains_command(key) || contains_group(key) || prefix_is_command(path.segments()) || has_descendants(key))
        throw AppError::path_occupied(key);
    if (auto owner = alias_owner_of_path_or_prefix(path.segments()))
        throw AppError::alias_conflict(owner->alias, owner->owner_key);
    check_new_aliases(path.segments(), *entry.spec);
    // Stored only after every check has passed, so a refused command leaves the registry
    // unchanged.
    commands_.emplace(key, std::move(entry));
}

// Unlike a command, a group may be declared after commands beneath it are registered, so
// descendants are not tested here.
void CommandRegistry::register_command_group(const CommandPath& path, spec::GroupSpec group) {
    const std::string key = path.key();
    if (contains_command(key) || contains_group(key) || prefix_is_command(path.segments()))
        throw AppError::path_occupied(key);
    if (auto owner = alias_owner_of_path_or_prefix(path.segments()))
        throw AppError::alias_conflict(owner->alias, owner->owner_key);
    groups_.emplace(key, std::move(group));
}

const CommandEntry* CommandRegistry::find_command(const std::vector<std::string>& segments) const {
    return get_command(command_path_key(segments));
}

const CommandEntry* CommandRegistry::get_command(std::string_view key) const {
    auto found = commands_.find(key);
    return found == commands_.end() ? nullptr : &found->second;
}

const spec::GroupSpec* CommandRegistry::get_group(std::string_view key) const {
    auto found = groups_.find(key);
    return found == groups_.end() ? nullptr : &found->second;
}

// Replaces the earlier order and keeps the first of repeated names: {"ops", "dev", "ops"} becomes
// ops, dev.
void CommandRegistry::set_category_order(const std::vector<std::string>& names) {
    category_order_.clear();
    std::set<std::string_view> seen;
    for (const std::string& name : names)
        if (seen.insert(name).second) category_order_.push_back(name);
}

// Goes through the visible and hidden aliases of each command, so the cost of a lookup grows with
// their total number.
std::optional<CommandRegistry::AliasOwner> CommandRegistry::alias_owner(std::string_view key) const {
    for (const auto& [command_key, entry] : commands_) {
        for (const auto* aliases : {&entry.spec->aliases, &entry.spec->hidden_aliases})
            for (const std::string& alias : *aliases)
                if (resolve_alias(command_key, alias) == key) return AliasOwner{alias, command_key};
    }
    return std::nullopt;
}

// Prefixes count too: if "m" is an alias of some command, "m/list" is refused as well, since its
// first part already denotes that command.
std::optional<CommandRegistry::AliasOwner> CommandRegistry::alias_owner_of_path_or_prefix(
    const std::vector<std::string>& segments) const {
    if (auto owner = alias_owner(command_path_key(segments))) return owner;
    for (const std::string& prefix : proper_prefix_keys(segments))
        if (auto owner = alias_owner(prefix)) return owner;
    return std::nullopt;
}

bool CommandRegistry::has_descendants(std::string_view key) const {
    // The added "/" keeps siblings out: below "mcp" lies "mcp/list" but not "mcp-tools".
    const std::string below = std::string(key) + "/";
    return has_key_below(commands_, below) || has_key_below(groups_, below);
}

bool CommandRegistry::prefix_is_command(const std::vector<std::string>& segments) const {
    for (const std::string& prefix : proper_prefix_keys(segments))
        if (contains_command(prefix)) return true;
    return false;
}

// The reverse of the path check: the new command's aliases must not hit a command, a group, a path
// that has entries beneath it, or an alias of a command registered earlier.
void CommandRegistry::check_new_aliases(const std::vector<std::string>& segments, const spec::CommandSpec& spec) const {
    const std::string key = command_path_key(segments);
    for (const auto* aliases : {&spec.aliases, &spec.hidden_aliases}) {
        for (const std::string& alias : *aliases) {
            const std::string resolved = resolve_alias(key, alias);
            if (contains_command(resolved) || contains_group(resolved) || has_descendants(resolved))
                throw AppError::alias_conflict(alias, resolved);
            if (auto owner = alias_owner(resolved)) throw AppError::alias_conflict(alias, owner->owner_key);
        }
    }
}

}  // namespace plumewise::framework::command
