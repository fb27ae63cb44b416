#include "plumewise/framework/self_install/self_commands.hpp"

#include <algorithm>
#include <utility>

namespace plumewise::framework::self_install {

namespace {

// The `self` arguments: the long form is the name with "_" made "-"; no short form, no
// default, nothing required.
spec::ArgSpec self_arg(std::string name, spec::ArgKind kind, std::string help) {
    spec::ArgSpec arg{.name = std::move(name), .kind = kind, .help = std::move(help)};
    if (kind != spec::ArgKind::Positional) {
        std::string long_name = arg.name;
        std::replace(long_name.begin(), long_name.end(), '_', '-');
        arg.long_name = std::move(long_name);
    }
    if (kind == spec::ArgKind::Flag) arg.value_type = spec::ValueType::boolean();
    return arg;
}

spec::CommandSpec self_subcommand_spec(std::string summary, std::vector<spec::ArgSpec> args, std::string failure) {
    spec::CommandSpec spec{.summary = std::move(summary), .category = "ops"};
    spec.args = std::move(args);
    spec.exit_codes = {{0, "Success"}, {1, std::move(failure)}};
    return spec;
}

}  // namespace

spec::GroupSpec self_group_spec() {
    return {.summary = "Install, inspect or remove this binary on this machine", .category = "ops"};
}

spec::CommandSpec self_install_spec() {
    return self_subcommand_spec(
        "Install this binary for the current user and put it on PATH",
        {
            self_arg("bin_dir", spec::ArgKind::Option, "Directory to install into (default: $XDG_BIN_HOME or ~/.local/bin)"),
            self_arg("system", spec::ArgKind::Flag,
                     "Install for all users (/usr/local/bin, or %ProgramFiles%\\<app>\\bin); needs elevation"),
            self_arg("from", spec::ArgKind::Option,
                     "Install from a local release archive, verified against the SHA256SUMS beside it"),
            self_arg("no_modify_path", spec::ArgKind::Flag, "Do not edit shell startup files or the user Path"),
            self_arg("unmanaged", spec::ArgKind::Flag, "Place the binary only: no PATH edit and no install receipt"),
            self_arg("force", spec::ArgKind::Flag, "Replace a binary at the target that no receipt records"),
            self_arg("from_bootstrap", spec::ArgKind::Flag, "Move instead of copy; passed by the installer scripts"),
        },
        "Refused (root, foreign binary, needs elevation), a bad archive, or a filesystem error");
}

std::vector<SelfSubcommand> self_subcommands() {
    const std::string json_help = "Print the result as JSON";
    return {
        {"install", self_install_spec()},
        {"update",
         self_subcommand_spec(
             "Update this binary to the newest release, or to a named version",
             {
                 self_arg("target", spec::ArgKind::Positional,
                          "stable, latest, or a version (default: the channel the receipt records)"),
                 self_arg("check", spec::ArgKind::Flag, "Only report whether an update is available"),
                 self_arg("from", spec::ArgKind::Option,
                          "Update from a local release archive, verified against the SHA256SUMS beside it"),
                 self_arg("force", spec::ArgKind::Flag, "Reinstall even when already up to date"),
                 self_arg("json", spec::ArgKind::Flag, json_help),
             },
             "Not a self-managed install, refused by policy, unreachable source, or failed verification")},
        {"rollback", self_subcommand_spec("Swap back to the version the last update replaced",
                                          {self_arg("json", spec::ArgKind::Flag, json_help)},
                                          "Nothing to roll back to, not a self-managed install, or refused by policy")},
        {"uninstall",
         self_subcommand_spec(
             "Remove what `self install` recorded in the install receipt",
             {self_arg("purge", spec::ArgKind::Flag,
                       "Also delete this app's config and data directories (never keychain entries)")},
             "No receipt, a package-manager install, a refused purge, or a filesystem error")},
        {"status", self_subcommand_spec("Show how this binary is installed, where, and what shadows it",
                                        {self_arg("json", spec::ArgKind::Flag, "Print the status as JSON")},
                                        "The running executable could not be located")},
    };
}

}  // namespace plumewise::framework::self_install
