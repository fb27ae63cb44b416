/*
 * Reads, checks and writes the JSON settings files that hold hooks, reporting failures as
 * SessionHookError. Text is read and parsed into a tree, and event_list then checks the parts that
 * hook editing touches and points at the event's array. An absent or blank file counts as an empty
 * object, while malformed JSON or an unexpected type is refused so that the user's content is not
 * replaced. Writing serializes the whole tree and hands it to the atomic writer.
 */
#include "plumewise/agents/sdk/hooks/settings_json.hpp"

#include <system_error>
#include <utility>
#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::hooks {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAnObject = "an object";
constexpr std::string_view kAnArray = "an array";

// Tells only that `path` itself is a link, since symlink_status does not follow it. That it is
// dangling follows from the caller having found no file behind it.
bool is_dangling_link(const fs::path& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

// `1.0`, `"1"` and `true` are all rejected. Both integer forms are tested because a parsed 1 is
// stored unsigned, while one assigned from an `int` is signed.
bool is_integer_one(const PlainJson& value) {
    return (value.is_number_unsigned() && value.get<std::uint64_t>() == 1) ||
           (value.is_number_integer() && value.get<std::int64_t>() == 1);
}

// Every element of the list an object; a group's inner `hooks`, when present, an array.
void check_list_elements(const PlainJson& list, const SessionHookSpec& row, const fs::path& path,
                         const std::string& location) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string element = location + "[" + std::to_string(i) + "]";
        if (!list[i].is_object()) throw SessionHookError::unexpected_value(path, element, kAnObject);
        // In the other shapes the element is the hook itself, so there is no inner list to check.
        if (row.shape != HookShape::Grouped) continue;
        const auto inner = list[i].find("hooks");
        if (inner != list[i].end() && !inner->is_array()) {
            throw SessionHookError::unexpected_value(path, element + ".hooks", kAnArray);
        }
    }
}

}  // namespace

std::optional<std::string> read_settings_text(const fs::path& path) {
    try {
        std::optional<std::string> text = foundation::files::read_file_if_exists(path);
        // Without this test a link to nothing would look like a missing file and be taken as empty
        // settings.
        if (!text && is_dangling_link(path)) throw SessionHookError::dangling_symlink(path);
        return text;
    } catch (const fs::filesystem_error& error) {
        throw SessionHookError::filesystem(describe_file_error(error));
    }
}

PlainJson parse_settings_object(std::string_view text, const fs::path& path) {
    // Blank text is not valid JSON, so it has to be handled before the parser sees it.
    if (foundation::text::trim_unicode_white_space(text).empty()) return PlainJson::object();
    PlainJson root;
    try {
        root = PlainJson::parse(text);
    } catch (const PlainJson::exception& error) {
        throw SessionHookError::invalid_json(path, error.what());
    }
    if (!root.is_object()) throw SessionHookError::unexpected_value(path, "the top level", kAnObject);
    return root;
}

PlainJson read_settings_object(const fs::path& path) {
    const std::optional<std::string> text = read_settings_text(path);
    return text ? parse_settings_object(*text, path) : PlainJson::object();
}

// Null means that no list exists yet, which is normal; a value of the wrong type throws with its
// location instead. A non-null result is an array whose elements are all objects, so callers can
// use `find` on them without checking.
const PlainJson* event_list(const PlainJson& root, const SessionHookSpec& row, const fs::path& path) {
    if (!root.is_object()) throw SessionHookError::unexpected_value(path, "the top level", kAnObject);
    if (row.shape == HookShape::Flat) {
        const auto version = root.find("version");
        if (version != root.end() && !is_integer_one(*version)) {
            throw SessionHookError::unexpected_value(path, "version", "1");
        }
    }
    const auto hooks = root.find("hooks");
    if (hooks == root.end()) return nullptr;
    if (!hooks->is_object()) throw SessionHookError::unexpected_value(path, "hooks", kAnObject);
    const auto list = hooks->find(row.event);
    if (list == hooks->end()) return nullptr;
    const std::string location = "hooks." + std::string(row.event);
    if (!list->is_array()) throw SessionHookError::unexpected_value(path, location, kAnArray);
    check_list_elements(*list, row, path, location);
    return &*list;
}

PlainJson* event_list(PlainJson& root, const SessionHookSpec& row, const fs::path& path) {
    // The cast only undoes the const added by std::as_const, as `root` itself is mutable here.
    // Without as_const the call would pick this same overload and recurse without end.
    return const_cast<PlainJson*>(event_list(std::as_const(root), row, path));
}

bool settings_contain_hook(const PlainJson& root, const SessionHookSpec& row, std::string_view id,
                           const fs::path& path) {
    const PlainJson* list = event_list(root, row, path);
    if (list == nullptr) return false;
    for (const PlainJson& element : *list) {
        if (row.shape != HookShape::Grouped) {
            if (is_ours(element, row.hook_identity, id)) return true;
            continue;
        }
        const auto inner = element.find("hooks");
        // A group without an inner `hooks` passed the checks in event_list, so it is skipped here.
        if (inner == element.end()) continue;
        for (const PlainJson& hook : *inner)
            if (is_ours(hook, row.hook_identity, id)) return true;
    }
    return false;
}

std::string serialize_settings_json(const PlainJson& root) {
    // Invalid UTF-8 is written as the replacement character; the default handler would throw
    // instead.
    return root.dump(2, ' ', false, PlainJson::error_handler_t::replace) + "\n";
}

void write_settings_file(const fs::path& path, std::string_view content, const BeforeRename& before_rename) {
    try {
        write_config_atomically(path, content, before_rename);
    } catch (const fs::filesystem_error& error) {
        throw SessionHookError::filesystem(describe_file_error(error));
    }
}

void write_settings_json(const fs::path& path, const PlainJson& root, const BeforeRename& before_rename) {
    write_settings_file(path, serialize_settings_json(root), before_rename);
}

}  // namespace plumewise::agents::sdk::hooks
