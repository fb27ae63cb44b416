#include "plumewise/framework/self_install/self_install_command.hpp"

#include "plumewise/framework/command/builtin_args.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/self_install/install_ops.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

namespace {

std::optional<std::filesystem::path> path_arg(const ValidatedArgs& args, std::string_view name) {
    if (std::optional<std::string> text = text_arg(args, name)) return std::filesystem::path(*text);
    return std::nullopt;
}

class SelfInstallHandler final : public CommandHandler {
public:
    SelfInstallHandler(SelfCommandSettings command, SelfInstallSettings settings)
        : command_(std::move(command)), settings_(std::move(settings)) {}

    void run(ValidatedArgs args, RunContext& run) override {
        const SelfInstallContext context = locate_running_exe(command_);
        const InstallOptions options{.bin_dir = path_arg(args, "bin_dir"),
                                     .from = path_arg(args, "from"),
                                     .no_modify_path = args.get_flag("no_modify_path"),
                                     .unmanaged = args.get_flag("unmanaged"),
                                     .force = args.get_flag("force"),
                                     .from_bootstrap = args.get_flag("from_bootstrap"),
                                     .system = args.get_flag("system")};
        InstallReport report;
        try {
            report = install_ops(context, settings_, options);
        } catch (const SelfInstallError& error) {
            throw error.to_cli_error();
        }
        for (const std::string& line : install_report_lines(context, report)) run.print_line(line);
    }

private:
    SelfCommandSettings command_;
    SelfInstallSettings settings_;
};

}  // namespace

std::shared_ptr<CommandHandler> self_install_handler(SelfCommandSettings command, SelfInstallSettings settings) {
    return std::make_shared<SelfInstallHandler>(std::move(command), std::move(settings));
}

}  // namespace plumewise::framework::self_install
