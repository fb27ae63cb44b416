#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/spec/command_spec.hpp"
#include "plumewise/framework/command/framework_error.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::command {

/// The segments joined with "/": the key under which a path is stored and shown.
std::string command_path_key(const std::vector<std::string>& segments);

/// The segment that made a path invalid: it contains "/".
struct InvalidPathSegment {
    std::string segment;
};

/// A command or group path: segments, none containing "/".
class CommandPath {
public:
    CommandPath() = default;

    /// The path, or the first segment that contains "/".
    static std::variant<CommandPath, InvalidPathSegment> from_segments(std::vector<std::string> segments);
    /// A path written in code; a segment containing "/" is a programming error that stops the program.
    static CommandPath of(std::initializer_list<std::string_view> segments);

    const std::vector<std::string>& segments() const { return segments_; }
    std::string key() const { return command_path_key(segments_); }

    bool operator==(const CommandPath&) const = default;

private:
    explicit CommandPath(std::vector<std::string> segments) : segments_(std::move(segments)) {}
    std::vector<std::string> segments_;
};

/// An extra check after the declarative ones; returns further errors (none: acceptable).
using CommandValidator = std::function<std::vector<FrameworkError>(const spec::ValidatedArgs&)>;

/// The registration record of one command.
struct CommandEntry {
    std::string id;
    std::shared_ptr<const spec::CommandSpec> spec;
    std::shared_ptr<CommandHandler> handler;
    CommandValidator validator;  ///< empty: none
    bool expose_mcp = false;     ///< offered as an MCP tool under the marked-commands policy
};

/// The commands and groups of an application by path key. Filled while the application is
/// built, read-only afterwards.
class CommandRegistry {
public:
    using Commands = std::map<std::string, CommandEntry, std::less<>>;
    using Groups = std::map<std::string, spec::GroupSpec, std::less<>>;

    /// Stores the command at `path`; throws AppError (E007, E008) and stores nothing when the
    /// path or one of the command's aliases would clash.
    void register_command(const CommandPath& path, CommandEntry entry);
    /// Stores the group at `path`; throws AppError when it would clash.
    void register_command_group(const CommandPath& path, spec::GroupSpec group);

    const CommandEntry* find_command(const std::vector<std::string>& segments) const;
    const CommandEntry* get_command(std::string_view key) const;
    bool contains_command(std::string_view key) const { return get_command(key) != nullptr; }
    const spec::GroupSpec* get_group(std::string_view key) const;
    bool contains_group(std::string_view key) const { return get_group(key) != nullptr; }

    const Commands& entries() const { return commands_; }
    const Groups& groups() const { return groups_; }

    /// Help categories in the application's order.
    const std::vector<std::string>& category_order() const { return category_order_; }
    /// Replaces the order with `names`, keeping the first of repeated names.
    void set_category_order(const std::vector<std::string>& names);

private:
    struct AliasOwner {
        std::string alias;
        std::string owner_key;
    };
    std::optional<AliasOwner> alias_owner(std::string_view key) const;
    std::optional<AliasOwner> alias_owner_of_path_or_prefix(const std::vector<std::string>& segments) const;
    bool has_descendants(std::string_view key) const;
    bool prefix_is_command(const std::vector<std::string>& segments) const;
    void check_new_aliases(const std::vector<std::string>& segments, const spec::CommandSpec& spec) const;

    std::vector<std::string> category_order_;
    Commands commands_;
    Groups groups_;
};

}  // namespace plumewise::framework::command
