/*
 * Tells whether an agent's admin-level settings file already holds a given hook, and writes the
 * TOML text of such a hook. TOML files are turned into the JSON form that JSON settings have from
 * the start, so one search serves both formats. The search treats each failure as "not present",
 * whereas writing the entry touches no file.
 */
#include "plumewise/agents/sdk/hooks/admin_hooks.hpp"

#include <variant>
#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/hooks/settings_json.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/tree.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::sdk::hooks {

namespace fs = std::filesystem;

namespace {

// Declared first because tables and values convert each other in turn, to whatever depth the file
// nests.
PlainJson plain_json_of(const core::toml::Value& value);

PlainJson plain_json_of(const core::toml::Table& table) {
    PlainJson object = PlainJson::object();
    for (const core::toml::Table::Entry& entry : table) object[entry.key] = plain_json_of(entry.value);
    return object;
}

// Tables become objects and arrays stay arrays; dates and times, which JSON lacks, their TOML text.
PlainJson plain_json_of(const core::toml::Value& value) {
    if (const auto* table = value.get_if<core::toml::Table>()) return plain_json_of(*table);
    if (const auto* array = value.get_if<core::toml::Array>()) {
        PlainJson items = PlainJson::array();
        for (const core::toml::Value& item : *array) items.push_back(plain_json_of(item));
        return items;
    }
    if (const auto* text = value.get_if<std::string>()) return *text;
    if (const auto* integer = value.get_if<std::int64_t>()) return *integer;
    if (const auto* number = value.get_if<double>()) return *number;
    if (const auto* flag = value.get_if<bool>()) return *flag;
    return core::toml::render_inline(value);
}

PlainJson admin_settings(const SessionHookSpec& row, const std::string& text, const fs::path& path) {
    if (row.admin_format == AdminFormat::Toml) return plain_json_of(core::toml::to_model(core::toml::parse_toml(text)));
    return parse_settings_object(text, path);
}

}  // namespace

bool hook_present_at_admin_level(std::string_view agent, std::string_view id, const AdminFiles& admin) {
    const SessionHookSpec* row = find_session_hook_row(agent);
    const std::optional<fs::path> path = session_hook_admin_settings_path(agent, admin);
    // An agent without a row, or one with no admin settings path, has no place where the hook
    // could be.
    if (row == nullptr || !path) return false;
    try {
        // Inside the `try` on purpose: an invalid id throws and so ends in false, like an
        // unreadable or malformed file.
        validate_hook_id(id);
        const std::optional<std::string> text = foundation::files::read_file_if_exists(*path);
        return text && settings_contain_hook(admin_settings(*row, *text, *path), *row, id, *path);
    } catch (const std::exception&) {
        return false;  // whatever stops the read, the hook is not known to be there
    }
}

std::string admin_toml_entry(const SessionHookSpec& row, const HookCommand& hook) {
    // Goes into the table headers unquoted, so the event name must be a valid bare TOML key.
    const std::string event(row.event);
    std::string entry = "[[hooks." + event + "]]\n";
    // Must stand before the second header, or `matcher` would belong to the inner table. The
    // double brackets append to arrays, and `[[hooks.X.hooks]]` attaches to the latest
    // `[[hooks.X]]`, which gives the same nesting as `grouped_hook_entry_json`.
    entry += "matcher = " + core::toml::render_inline(std::string(row.matcher.value_or(""))) + "\n\n";
    entry += "[[hooks." + event + ".hooks]]\n";
    entry += "type = " + core::toml::render_inline(std::string("command")) + "\n";
    entry += "command = " + core::toml::render_inline(hook.command) + "\n";
    if (row.timeout) entry += "timeout = " + std::to_string(*row.timeout) + "\n";
    return entry;
}

}  // namespace plumewise::agents::sdk::hooks
