/*
 * Adds the framework's own commands to a registry that may already hold the application's.
 * register_builtins goes through `spec`, `doctor`, the `self` group, `completion` and the `mcp`
 * commands in turn, and each registration ends in register_builtin, which wraps spec and handler
 * into a CommandEntry. Except for the `mcp` commands and the optional root `install`, paths are
 * placed under the configured namespace. Application commands have to be registered first, because
 * the tests for an existing command see only what the registry holds at that moment.
 */
#include "plumewise/framework/builtins/register_builtins.hpp"

#include <map>
#include <stdexcept>
#include <utility>

#include "builtins/builtin_specs.hpp"
#include "builtins/pending_handler.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/log/framework_log.hpp"
#include "plumewise/framework/command_surface/command_surface.hpp"
#include "plumewise/framework/completion/completion.hpp"
#include "plumewise/framework/doctor/doctor_run.hpp"
#include "plumewise/framework/mcp/mcp_agent_targets.hpp"
#include "plumewise/framework/mcp/mcp_commands.hpp"
#include "plumewise/framework/mcp/mcp_install_builtin.hpp"
#include "plumewise/framework/mcp/mcp_serve_builtin.hpp"
#include "plumewise/framework/self_install/self_commands.hpp"
#include "plumewise/framework/self_install/self_install_command.hpp"
#include "plumewise/framework/self_install/self_rollback.hpp"
#include "plumewise/framework/self_install/self_status.hpp"
#include "plumewise/framework/self_install/self_uninstall.hpp"
#include "plumewise/framework/self_install/self_update.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::builtins {

namespace {

// Appends the ids to a copy of the namespace segments: namespace {"tool"} with ids {"self"} gives
// the key "tool/self", and an empty namespace puts the command at the root. An id containing "/"
// is refused by from_segments and ends in std::logic_error, since the ids come from the framework
// and not from user input.
command::CommandPath builtin_path(const command::CommandPath& builtin_namespace, std::vector<std::string> ids) {
    std::vector<std::string> segments = builtin_namespace.segments();
    segments.insert(segments.end(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
    auto path = command::CommandPath::from_segments(std::move(segments));
    if (auto* valid = std::get_if<command::CommandPath>(&path)) return std::move(*valid);
    throw std::logic_error("built-in command id is a valid path segment");
}

void skip(std::string_view message, const command::CommandPath& path) {
    log::log_warning(log::kAppLogTarget, std::string(message) + " path=" + path.key());
}

// Every built-in has its id as its name, no validator and is not offered as an MCP tool. Without
// a handler it is one whose body this build does not have yet.
void register_builtin(command::CommandRegistry& registry, std::string_view app_name, const command::CommandPath& path, std::string id,
                      spec::CommandSpec spec, std::shared_ptr<command::CommandHandler> handler = nullptr) {
    // The pending handler's message names the whole command line: application "demo" and path
    // mcp/install give "demo mcp install".
    if (!handler) handler = pending_handler(std::string(app_name) + " " + foundation::text::join(path.segments(), " "));
    registry.register_command(path, command::CommandEntry{.id = std::move(id),
                                                          .spec = std::make_shared<const spec::CommandSpec>(std::move(spec)),
                                                          .handler = std::move(handler),
                                                          .validator = {},
                                                          .expose_mcp = false});
}

// True for a command or a declared group at exactly this path. An alias that resolves to the path
// is not seen here; registering then throws AppError::alias_conflict.
bool is_taken(const command::CommandRegistry& registry, const command::CommandPath& path) {
    return registry.contains_command(path.key()) || registry.contains_group(path.key());
}

// Registers the `self` group with its subcommands, and the root `install` when the settings ask
// for it. Dereferences settings.self_install, so the caller must have checked it for null.
void register_self_commands(command::CommandRegistry& registry, const BuiltinSettings& settings, const command::CommandPath& self_path) {
    const std::string_view app_name = settings.app_name;
    const self_install::SelfInstallSettings& self_install = *settings.self_install;
    const self_install::SelfCommandSettings command{.app_name = settings.app_name,
                                                    .app_version = settings.app_version,
                                                    .builtin_namespace = settings.builtin_namespace.segments(),
                                                    .completion_command = settings.completion};
    // Made once and kept in a variable because `self install` and the root `install` share this
    // one handler object.
    const auto install = self_install::self_install_handler(command, self_install);
    // Keyed by subcommand name. The names must match those returned by self_subcommands(): a
    // subcommand without an entry here is still registered, but with the pending handler.
    const std::map<std::string, std::shared_ptr<command::CommandHandler>, std::less<>> handlers{
        {"install", install},
        {"update", self_install::self_update_handler(command, self_install)},
        {"rollback", self_install::self_rollback_handler(command)},
        {"uninstall", self_install::self_uninstall_handler(command)},
        {"status", self_install::self_status_handler(command)},
    };
    registry.register_command_group(self_path, self_install::self_group_spec());
    for (self_install::SelfSubcommand& subcommand : self_install::self_subcommands()) {
        const auto handler = handlers.find(subcommand.name);
        // The name is copied because it serves both as path segment and as id; the spec is moved,
        // as it is not needed again.
        register_builtin(registry, app_name, builtin_path(self_path, {subcommand.name}), subcommand.name,
                         std::move(subcommand.spec), handler == handlers.end() ? nullptr : handler->second);
    }
    // The root command lies outside the namespace, so it can meet an application's own `install`.
    // That case is logged and skipped, and the `self` commands registered above stay in place.
    if (!self_install.root_install_command) return;
    const command::CommandPath root_install = command::CommandPath::of({"install"});
    if (is_taken(registry, root_install)) {
        log::log_warning(log::kAppLogTarget, "'install' already registered; skipping the root install command");
        return;
    }
    register_builtin(registry, app_name, root_install, "install", self_install::self_install_spec(), install);
}

// An application declaration that clashes with these paths (through an alias) is a
// programming error of the application.
void register_mcp_command(command::CommandRegistry& registry, std::string_view app_name, std::string_view name, spec::CommandSpec spec,
                          std::shared_ptr<command::CommandHandler> handler = nullptr) {
    // An application alias such as "mcp/list" passes the caller's contains_command test and is
    // only found during registration. The AppError is turned into std::logic_error with the
    // command's name in front, which keeps it apart from the AppErrors that the other built-ins
    // let through.
    try {
        register_builtin(registry, app_name, command::CommandPath::of({"mcp", name}), std::string(name), std::move(spec),
                         std::move(handler));
    } catch (const command::AppError& error) {
        throw std::logic_error("mcp " + std::string(name) + " auto-registration: " + error.what());
    }
}

// Makes sure the group `mcp` exists where it can; a group already there is kept with its own spec.
// If `mcp` is a command, the error is dropped here, and registering a command beneath it then
// fails because a prefix of its path is a command.
void register_mcp_group(command::CommandRegistry& registry) {
    if (registry.contains_group("mcp")) return;
    try {
        registry.register_command_group(command::CommandPath::of({"mcp"}), mcp::mcp_group_spec());
    } catch (const command::AppError&) {
        // Only the commands beneath it matter; their registration reports a real clash.
    }
}

void register_mcp_builtins(command::CommandRegistry& registry, const BuiltinSettings& settings) {
    const std::string_view app_name = settings.app_name;
    // An application that declares its own `mcp` group gets no built-in `serve`, even with
    // mcp_serve set. This test has to come before register_mcp_group, which would create that very
    // group and make the condition false.
    if (settings.mcp_serve && !registry.contains_group("mcp") && !registry.contains_command("mcp/serve")) {
        register_mcp_group(registry);
        register_mcp_command(registry, app_name, "serve", mcp::mcp_serve_spec(),
                             mcp::mcp_serve_handler(settings.app_name, settings.app_version));
    }
    // Needed when `serve` was not added; otherwise the group is found and the call does nothing.
    register_mcp_group(registry);
    if (!registry.contains_command("mcp/install")) {
        // Without a deployer the handler stays null, so `mcp install` is still listed but answers
        // with the pending handler's error.
        std::shared_ptr<command::CommandHandler> install;
        if (settings.mcp_deployer) install = mcp::mcp_install_handler(settings.app_name, settings.mcp_deployer);
        register_mcp_command(registry, app_name, "install", mcp::mcp_install_spec(), std::move(install));
    }
    if (!registry.contains_command("mcp/list"))
        register_mcp_command(registry, app_name, "list", mcp::mcp_list_spec(), mcp::mcp_list_handler());
}

}  // namespace

// Returns whether the `self` commands were added, and says nothing about the other built-ins. A
// throw partway leaves the commands registered before it in the registry.
bool register_builtins(command::CommandRegistry& registry, const BuiltinSettings& settings) {
    const command::CommandPath& ns = settings.builtin_namespace;
    // Nothing can be registered beneath a command, so a namespace that is one is refused before
    // the first change to the registry. An empty namespace needs no test, as the built-ins then
    // sit at the root.
    if (!ns.segments().empty() && registry.contains_command(ns.key())) throw command::AppError::path_occupied(ns.key());

    // Only a command at this path leads to a skip; a group there makes the registration throw
    // path_occupied.
    if (const command::CommandPath path = builtin_path(ns, {"spec"}); registry.contains_command(path.key())) {
        skip("spec command already registered; skipping built-in spec command", path);
    } else {
        register_builtin(registry, settings.app_name, path, "spec", spec_command_spec(),
                         command_surface::spec_command_handler(settings.app_name, settings.app_version));
    }

    // With no checks configured, `doctor` is left out altogether.
    if (!settings.doctor_checks.empty()) {
        if (const command::CommandPath path = builtin_path(ns, {"doctor"}); registry.contains_command(path.key())) {
            skip("'doctor' already registered; skipping the built-in doctor command", path);
        } else {
            register_builtin(registry, settings.app_name, path, "doctor", doctor_command_spec(),
                             doctor::doctor_command_handler(settings.doctor_checks));
        }
    }

    bool self_added = false;
    if (settings.self_install != nullptr) {
        // Tests for a group as well as a command, since an application's own `self` group must not
        // be mixed with these subcommands.
        if (const command::CommandPath path = builtin_path(ns, {"self"}); is_taken(registry, path)) {
            skip("'self' already registered; skipping built-in self-install commands", path);
        } else {
            register_self_commands(registry, settings, path);
            self_added = true;
        }
    }

    // There is no skip for `completion`: a command or group already at this path makes the
    // registration throw path_occupied.
    if (settings.completion) {
        register_builtin(registry, settings.app_name, builtin_path(ns, {"completion"}), "completion", completion_command_spec(),
                         completion::completion_command_handler(settings.app_name));
    }

    register_mcp_builtins(registry, settings);
    return self_added;
}

}  // namespace plumewise::framework::builtins
