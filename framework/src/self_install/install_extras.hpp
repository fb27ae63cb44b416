#pragma once

#include <optional>
#include <string>

#include "plumewise/framework/self_install/install_ops.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"

namespace plumewise::framework::self_install {

/// The `self` command text without the application's name ("cli self").
std::string self_words(const SelfInstallContext& context);

/// Runs the installed binary's completion command for bash (and fish when it is set up) and
/// writes what it prints; every failure becomes a note of `report`.
void write_completions(const SelfInstallContext& context, InstallReport& report, std::chrono::milliseconds limit);

/// The receipt of this install, keeping the records of `old` and adding only new ones.
InstallReceipt merged_receipt(const SelfInstallContext& context, const SelfInstallSettings& settings,
                              const InstallOptions& options, const InstallReport& report,
                              const std::optional<InstallReceipt>& old);

/// Writes the Apps & Features entry; its key when every value was written, else none and a note.
std::optional<std::string> write_apps_and_features(const SelfInstallContext& context,
                                                   const SelfInstallSettings& settings, InstallReport& report,
                                                   Registry& registry);

}  // namespace plumewise::framework::self_install
