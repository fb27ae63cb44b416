#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::project {

/// `project init`.
struct ProjectInitOptions {
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> author;
    std::optional<std::string> download_url;
    std::optional<std::string> skills_directory;  ///< no argument sets it: the body asks or defaults
    bool yes = false;
    bool force = false;
    std::optional<std::string> skills_dir_override;  ///< the global --skills-dir as display text

    bool operator==(const ProjectInitOptions&) const = default;
};

/// `project install`.
struct ProjectInstallOptions {
    std::optional<std::int64_t> depth;  ///< as given: the body checks its range with its own message
    std::optional<std::vector<std::string>> without;  ///< absent when not given, never empty
    std::optional<std::vector<std::string>> only;
    bool lock = false;
    bool offline = false;
    common::LifecycleSwitches lifecycle;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const ProjectInstallOptions&) const = default;
};

/// `project repin`.
struct ProjectRepinOptions {
    bool check = false;
    bool json = false;
    common::GlobalScope scope;

    bool operator==(const ProjectRepinOptions&) const = default;
};

ProjectInitOptions read_project_init_options(const common::CommandInput& input);
ProjectInstallOptions read_project_install_options(const common::CommandInput& input);
ProjectRepinOptions read_project_repin_options(const common::CommandInput& input);

}  // namespace plumewise::cli::project
