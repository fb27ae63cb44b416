/*
 * Connects the parsed arguments of the install command to install_ops and prints its report line
 * by line. Error conversion and the context come from self_command_handler.
 */
#include "plumewise/framework/self_install/self_install_command.hpp"

#include "plumewise/framework/command/builtin_args.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/self_install/install_ops.hpp"
#include "self_install/self_command_handler.hpp"

namespace plumewise::framework::self_install {

namespace {

// An absent argument stays nullopt and does not become an empty path, so install_ops can tell "not
// given" from a given value.
std::optional<std::filesystem::path> path_arg(const spec::ValidatedArgs& args, std::string_view name) {
    if (std::optional<std::string> text = command::text_arg(args, name)) return std::filesystem::path(*text);
    return std::nullopt;
}

}  // namespace

std::shared_ptr<command::CommandHandler> self_install_handler(SelfCommandSettings command, SelfInstallSettings settings) {
    // The settings are moved into the closure, which outlives this call. The closure is stored in
    // a std::function, so they must also be copyable.
    return self_command_handler(std::move(command), [settings = std::move(settings)](const SelfInstallContext& context,
                                                                                     const spec::ValidatedArgs& args,
                                                                                     command::RunContext& run) {
        // The names use underscores as self_install_spec declares them, not the dashed forms typed
        // by the user; a renamed argument must change in both places.
        const InstallOptions options{.bin_dir = path_arg(args, "bin_dir"),
                                     .from = path_arg(args, "from"),
                                     .no_modify_path = args.get_flag("no_modify_path"),
                                     .unmanaged = args.get_flag("unmanaged"),
                                     .force = args.get_flag("force"),
                                     .from_bootstrap = args.get_flag("from_bootstrap"),
                                     .system = args.get_flag("system")};
        // Lines are printed only after install_ops has returned, so a failure thrown by it prints
        // no partial report.
        const InstallReport report = install_ops(context, settings, options);
        for (const std::string& line : install_report_lines(context, report)) run.print_line(line);
    });
}

}  // namespace plumewise::framework::self_install
