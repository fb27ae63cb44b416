/*
 * Adds one MCP server entry to an agent's config file. The agent key is normalized and checked
 * first, then the file is read, the entry merged in, and the whole document written back through
 * the hooks' atomic writer. Codex takes the TOML path and the other agents the JSON path, with the
 * same rule for both: an existing name is refused unless overwrite is set. Library errors are
 * turned into McpDeployError with a kind for the failing step.
 */
#include "plumewise/agents/sdk/mcp_config/mcp_deploy.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "mcp_config/mcp_entry_shapes.hpp"
#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"
#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/tree.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::mcp_config {

namespace fs = std::filesystem;
using Kind = McpDeployError::Kind;

namespace {

std::optional<std::string> read_if_exists(const fs::path& path) {
    try {
        return foundation::files::read_file_if_exists(path);
    } catch (const fs::filesystem_error& error) {
        throw McpDeployError::wrapping(Kind::Io, error.what());
    }
}

void create_parent_folder(const fs::path& file) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    // The exception is built only for its text, which joins the folder with the system's reason.
    if (error) throw McpDeployError::wrapping(Kind::Io, fs::filesystem_error("cannot create folder", file.parent_path(), error).what());
}

void write_config(const fs::path& file, std::string_view content, const hooks::BeforeRename& before_rename) {
    try {
        hooks::write_config_atomically(file, content, before_rename);
    } catch (const fs::filesystem_error& error) {
        throw McpDeployError::wrapping(Kind::Io, error.what());
    } catch (const hooks::SessionHookError& error) {
        throw McpDeployError::wrapping(Kind::Io, error.what());
    }
}

std::string json_text(const nlohmann::json& root) {
    try {
        // Unlike serialize_settings_json, this keeps the strict handler: invalid UTF-8 throws and
        // becomes a Json error, so nothing is written.
        return root.dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw McpDeployError::wrapping(Kind::Json, error.what());
    }
}

// Returns the new text without writing it. A missing file starts as an empty document, and the
// output is rendered from the parsed model with sorted keys, so the user's key order is not kept.
std::string updated_codex_config(const fs::path& file, const McpDeployRequest& request) {
    core::toml::Table document;
    if (const std::optional<std::string> text = read_if_exists(file)) {
        try {
            document = core::toml::to_model(core::toml::parse_toml(*text));
        } catch (const core::ServiceError& error) {
            if (error.kind() != core::ServiceError::Kind::TomlRead) throw;
            throw McpDeployError::wrapping(Kind::TomlParse, error.what());
        }
    }
    core::toml::Value* servers = document.find("mcp_servers");
    // `set` gives back the stored value, so the edits below land in `document`.
    if (servers == nullptr) servers = &document.set("mcp_servers", core::toml::Table{});
    auto* table = servers->get_if<core::toml::Table>();
    if (table == nullptr) throw McpDeployError::config("'mcp_servers' must be a TOML table");
    // Tested before `set`, which would otherwise replace the user's entry.
    if (table->contains(request.name) && !request.overwrite) throw McpDeployError::already_exists(request.name);
    table->set(request.name, toml_server_entry(request));
    try {
        return core::toml::render_document(document, core::toml::KeyOrder::Sorted);
    } catch (const core::ServiceError& error) {
        if (error.kind() != core::ServiceError::Kind::TomlWrite) throw;
        throw McpDeployError::wrapping(Kind::TomlWrite, error.what());
    }
}

}  // namespace

std::string mcp_agent_alias(std::string_view agent) {
    const std::string trimmed(foundation::text::trim_unicode_white_space(agent));
    // Trimming comes first, so ` vscode ` also becomes `copilot`. The comparison is
    // case-sensitive, and other names pass through trimmed.
    return trimmed == "vscode" ? "copilot" : trimmed;
}

StringMap parse_env_assignments(std::span<const std::string> items) {
    StringMap assignments;
    for (const std::string& item : items) {
        // Only the first `=` splits: `A=b=c` gives `A` the value `b=c`, and `A=` gives it an empty
        // one. `A` and `=b` are refused. When a key repeats, the last value wins.
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0) throw McpDeployError::invalid_env(item);
        assignments.insert_or_assign(item.substr(0, equals), item.substr(equals + 1));
    }
    return assignments;
}

nlohmann::json mcp_json_config_root(const fs::path& path) {
    const std::optional<std::string> text = read_if_exists(path);
    // Only an absent file starts as an empty object; an existing empty one fails to parse and is
    // reported as a Json error.
    if (!text) return nlohmann::json::object();
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& error) {
        throw McpDeployError::wrapping(Kind::Json, error.what());
    }
    if (!root.is_object()) throw McpDeployError::config("config file must contain a JSON object at the root");
    return root;
}

// Works on its own copy of `root` and returns it, so a refusal never leaves the caller with a
// half-edited document.
nlohmann::json insert_server_entry(nlohmann::json root, std::string_view container, std::string_view name,
                                   nlohmann::json entry, bool overwrite) {
    if (!root.is_object()) throw McpDeployError::config("root must be a JSON object");
    // Indexing creates a null value when the container is missing, which the next line turns into
    // an object. A null already in the file is treated the same way.
    nlohmann::json& servers = root[std::string(container)];
    if (servers.is_null()) servers = nlohmann::json::object();
    if (!servers.is_object()) throw McpDeployError::config("'" + std::string(container) + "' must be a JSON object");
    if (servers.contains(name) && !overwrite) throw McpDeployError::already_exists(name);
    servers[std::string(name)] = std::move(entry);
    return root;
}

fs::path deploy_mcp_server(const McpDeployRequest& request, const catalog::KnownFolders& folders,
                           const hooks::BeforeRename& before_rename) {
    const std::string agent_key = mcp_agent_alias(request.agent);
    if (!catalog::lookup_agent_entry(agent_key)) throw McpDeployError::unknown_agent(agent_key);
    // The catalog knows more keys than can be deployed to, so a known agent may still have no
    // McpAgent. Both checks come before anything on disk is touched.
    const std::optional<McpAgent> agent = mcp_agent_of(agent_key);
    if (!agent) throw McpDeployError::unsupported(agent_key);

    const fs::path file = mcp_config_file(*agent, request, folders);
    create_parent_folder(file);
    if (*agent == McpAgent::Codex) {
        write_config(file, updated_codex_config(file, request), before_rename);
        return file;
    }
    // The file is read and merged completely before write_config runs, so a parse error or a name
    // conflict leaves it unchanged.
    nlohmann::json root = insert_server_entry(mcp_json_config_root(file), json_container(*agent), request.name,
                                              json_server_entry(*agent, request), request.overwrite);
    write_config(file, json_text(root), before_rename);
    return file;
}

}  // namespace plumewise::agents::sdk::mcp_config
