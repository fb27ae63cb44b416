#pragma once

// `self status` and the install doctor checks: how the running binary is installed, what the
// receipt says, and what on PATH shadows it. Only reads.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"

namespace plumewise::framework::self_install {

struct StatusReport {
    std::string app;
    std::string version;
    std::string target;
    std::filesystem::path running_binary;
    InstallMethod method = InstallMethod::Unknown;
    std::optional<std::filesystem::path> receipt_path;
    std::optional<InstallReceipt> receipt;
    std::optional<std::string> receipt_error;
    std::optional<std::filesystem::path> bin_dir;
    bool bin_dir_on_path = false;
    std::optional<std::filesystem::path> resolved_on_path;
    std::vector<std::filesystem::path> copies_on_path;  ///< distinct, in PATH order
    std::vector<std::filesystem::path> stale_files;
    std::optional<std::string> upgrade_hint;
};

/// What the context and the file system say now; never fails, whatever is missing.
StatusReport build_status_report(const SelfInstallContext& context);

/// The report as one line of compact JSON, its fourteen keys in order. Throws
/// std::runtime_error "path contains invalid UTF-8 characters".
std::string status_report_json(const StatusReport& report);

std::vector<std::string> status_report_lines(const StatusReport& report);

/// The body of `self status`.
std::shared_ptr<command::CommandHandler> self_status_handler(SelfCommandSettings command);

}  // namespace plumewise::framework::self_install
