/*
 * Collects the settings of an application and turns them into a runnable App. Most setters only
 * store a value, either in the App under construction or in the builder, while commands, groups
 * and the category order go straight into the shared registry. build() then does the dependent
 * work in a fixed order: configuration, self-install checks, built-in commands, update notice, and
 * last the parser, which has to see the finished registry. It moves the App and the registry out,
 * so a builder is good for one build and its setters must be called before it.
 */
#include "plumewise/framework/app/app_builder.hpp"

#include <utility>

#include "plumewise/framework/builtins/register_builtins.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "app/update_notice.hpp"
#include "plumewise/framework/self_install/install_doctor_checks.hpp"

namespace plumewise::framework::app {

// The "unknown" placeholders matter later: App compares the name with this text to warn when its
// version command runs unconfigured.
AppBuilder::AppBuilder() : registry_(std::make_shared<command::CommandRegistry>()), platform_dirs_(foundation::platform::PlatformDirs::current()) {
    app_.name_ = "unknown";
    app_.version_ = "unknown";
}

AppBuilder& AppBuilder::with_version(std::string name, std::string version) {
    app_.name_ = std::move(name);
    app_.version_ = std::move(version);
    return *this;
}

AppBuilder& AppBuilder::git_sha(std::string commit) {
    app_.git_sha_ = std::move(commit);
    return *this;
}

AppBuilder& AppBuilder::about(help::AboutBlock about) {
    app_.about_ = std::move(about);
    return *this;
}

// The path is the prefix of the built-in commands: with the segments {"tools"}, the update notice
// refers to `tools self`.
AppBuilder& AppBuilder::builtin_namespace(command::CommandPath path) {
    app_.builtin_namespace_ = std::move(path);
    return *this;
}

AppBuilder& AppBuilder::help_category_order(const std::vector<std::string>& names) {
    registry_->set_category_order(names);
    return *this;
}

// Null services are replaced by default ones, so the pointer is set whenever self-install is
// configured. The update notice relies on that and calls through it without a test.
AppBuilder& AppBuilder::self_install(self_install::SelfInstallSettings settings, std::shared_ptr<const self_install::SelfInstallServices> services) {
    app_.self_install_ = std::move(settings);
    self_install_services_ = services ? std::move(services) : std::make_shared<const self_install::SelfInstallServices>();
    return *this;
}

AppBuilder& AppBuilder::global_option(spec::ArgSpec option) {
    app_.global_options_.push_back(std::move(option));
    return *this;
}

AppBuilder& AppBuilder::command_group(const command::CommandPath& path, spec::GroupSpec group) {
    registry_->register_command_group(path, std::move(group));
    return *this;
}

AppBuilder& AppBuilder::env_var(std::string_view name, std::string_view description) {
    app_.env_vars_.add(name, description);
    return *this;
}

AppBuilder& AppBuilder::command(const command::CommandPath& path, command::CommandEntry entry) {
    registry_->register_command(path, std::move(entry));
    return *this;
}

AppBuilder& AppBuilder::doctor_check(std::shared_ptr<doctor::DoctorCheck> check) {
    app_.doctor_checks_.push_back(std::move(check));
    return *this;
}

AppBuilder& AppBuilder::completion(bool enabled) {
    completion_ = enabled;
    return *this;
}

AppBuilder& AppBuilder::mcp_serve(bool enabled) {
    mcp_serve_ = enabled;
    return *this;
}

AppBuilder& AppBuilder::mcp_deployer(std::shared_ptr<const mcp::McpDeployer> deployer) {
    mcp_deployer_ = std::move(deployer);
    return *this;
}

AppBuilder& AppBuilder::suggestions(bool enabled) {
    app_.suggestions_ = enabled;
    return *this;
}

// The loader is only stored here. It runs in build(), so the backend, path and directories may be
// set before or after it.
AppBuilder& AppBuilder::config_loader(ConfigLoader loader) {
    config_loader_ = std::move(loader);
    return *this;
}

// Has an effect only together with a config loader, since nothing else in build() reads the
// backend.
AppBuilder& AppBuilder::config_backend(std::shared_ptr<foundation::config::ConfigBackend> backend) {
    config_backend_ = std::move(backend);
    return *this;
}

AppBuilder& AppBuilder::config_path(std::filesystem::path path) {
    config_path_ = std::move(path);
    return *this;
}

// Replaces the directories that the constructor took from the current platform; they are used when
// the config backend is chosen.
AppBuilder& AppBuilder::platform_dirs(foundation::platform::PlatformDirs dirs) {
    platform_dirs_ = std::move(dirs);
    return *this;
}

AppBuilder& AppBuilder::services(command::RunServices services) {
    app_.services_ = std::move(services);
    return *this;
}

App AppBuilder::build() {
    // Without a loader no backend is chosen and the configuration keeps its initial value.
    if (config_loader_) {
        app_.configuration_ =
            config_loader_(foundation::config::choose_config_backend(config_backend_, config_path_, app_.name_, platform_dirs_));
    }
    // Null when self-install was not configured. The pointer aims into `app_`, so it must not be
    // used once `app_` is moved out at the end.
    const self_install::SelfInstallSettings* self_install = app_.self_install_ ? &*app_.self_install_ : nullptr;
    if (self_install != nullptr) {
        // Rejected options stop the build before any check or command is derived from them.
        if (const auto rejection = self_install::validate_self_install_options(*self_install)) {
            throw command::AppError::self_install_options(*rejection);
        }
        const self_install::SelfCommandSettings command{.app_name = app_.name_,
                                                        .app_version = app_.version_,
                                                        .builtin_namespace = app_.builtin_namespace_.segments(),
                                                        .completion_command = completion_};
        // These follow the application's own checks, and must be added before the built-ins are
        // registered, because that call receives the list.
        for (auto& check : self_install::install_doctor_checks(command)) app_.doctor_checks_.push_back(std::move(check));
    }

    // Runs after the application's own commands are in the registry and before the parser is built
    // from it.
    const bool self_added = builtins::register_builtins(*registry_, {.app_name = app_.name_,
                                                                     .app_version = app_.version_,
                                                                     .builtin_namespace = app_.builtin_namespace_,
                                                                     .doctor_checks = app_.doctor_checks_,
                                                                     .self_install = self_install,
                                                                     .completion = completion_,
                                                                     .mcp_serve = mcp_serve_,
                                                                     .mcp_deployer = mcp_deployer_});

    // The dereference relies on register_builtins returning true only when it was given
    // self-install settings.
    if (self_added && self_install->update_notice) {
        const auto under_namespace = [this](std::string word) {
            std::vector<std::string> words = app_.builtin_namespace_.segments();
            words.push_back(std::move(word));
            return words;
        };
        // With the application name "demo" and the namespace {"tools"} this becomes "demo tools
        // self", to which the notice appends "update". The excluded paths leave out the program
        // name, because they are compared with the words that follow it.
        std::vector<std::string> self_command = under_namespace("self");
        self_command.insert(self_command.begin(), app_.name_);
        // The completion command is excluded under its alias too: both name the same command.
        app_.notice_ = std::make_shared<const UpdateNoticeContext>(UpdateNoticeContext{
            .app_name = app_.name_,
            .version = app_.version_,
            .self_command = std::move(self_command),
            .excluded_paths = {under_namespace("self"), under_namespace("completion"), under_namespace("completions"),
                               {"mcp", "serve"}},
            .settings = *self_install,
            .services = self_install_services_,
        });
    }

    const help::AboutBlock* about = app_.about_ ? &*app_.about_ : nullptr;
    // Has to come after the built-ins, or the parser would not know them. The about block's name
    // and summary are used when there is one, otherwise the configured name and no summary.
    app_.parser_ = parser::build_parser(parser::ParserHeader{.name = about ? about->name : app_.name_,
                                                             .version_text = app_.version_text(),
                                                             .about = about ? std::optional(about->summary) : std::nullopt,
                                                             .usage = about ? about->usage : std::nullopt},
                                        *registry_, app_.global_options_);
    // The registry is handed over only now, after its last use by the builder.
    app_.registry_ = std::move(registry_);
    return std::move(app_);
}

}  // namespace plumewise::framework::app
