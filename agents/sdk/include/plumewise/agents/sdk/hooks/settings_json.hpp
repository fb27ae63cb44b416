#pragma once

// Reading another program's JSON settings file and finding its session-start hooks, and writing
// it back whole through the settings writer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/agents/sdk/hooks/hook_identity.hpp"
#include "plumewise/agents/sdk/hooks/settings_writer.hpp"

namespace plumewise::agents::sdk::hooks {

/// The file's content, none when there is no file. Throws SessionHookError: DanglingSymlink for
/// a link to nothing, Filesystem for any other failure.
std::optional<std::string> read_settings_text(const std::filesystem::path& path);

/// The object that `text`, read from `path`, holds; an empty or blank text is an empty object.
/// Throws SessionHookError InvalidJson, or UnexpectedValue when the top level is no object.
PlainJson parse_settings_object(std::string_view text, const std::filesystem::path& path);

/// The object of the file at `path`, an empty one when there is no file; read_settings_text and
/// parse_settings_object in one.
PlainJson read_settings_object(const std::filesystem::path& path);

/// The row's event list below `hooks`, none when absent, each level checked for its type (for
/// flat rows also `version`, which must be the integer 1). Throws SessionHookError UnexpectedValue.
const PlainJson* event_list(const PlainJson& root, const SessionHookSpec& row, const std::filesystem::path& path);
PlainJson* event_list(PlainJson& root, const SessionHookSpec& row, const std::filesystem::path& path);

/// Whether the event list holds an own entry of `id`: in the list for flat rows, in the groups'
/// `hooks` arrays for grouped rows. Throws like event_list.
bool settings_contain_hook(const PlainJson& root, const SessionHookSpec& row, std::string_view id,
                           const std::filesystem::path& path);

/// Two-space indentation, one member per line, one final newline.
std::string serialize_settings_json(const PlainJson& root);

/// Replaces the file through the settings writer. Throws SessionHookError DanglingSymlink, Filesystem.
void write_settings_file(const std::filesystem::path& path, std::string_view content,
                         const BeforeRename& before_rename = {});

void write_settings_json(const std::filesystem::path& path, const PlainJson& root,
                         const BeforeRename& before_rename = {});

}  // namespace plumewise::agents::sdk::hooks
