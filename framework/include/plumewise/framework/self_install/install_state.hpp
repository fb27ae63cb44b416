#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

/// A self-managed install of the running binary, as its receipt records it.
struct InstallState {
    std::filesystem::path receipt_path;
    InstallReceipt receipt;
};

/// Where the context keeps the receipt, and the receipt there if there is one.
struct RecordedReceipt {
    std::filesystem::path path;
    std::optional<InstallReceipt> receipt;
};

/// Throws SelfInstallError NoDataDir (no local data folder) or Receipt (unreadable).
RecordedReceipt read_recorded_receipt(const SelfInstallContext& context);

/// "<app> was installed by <method>; use: <its commands>" (SI004).
SelfInstallError package_managed_refusal(const SelfInstallContext& context, InstallMethod method);

/// The install state that `self update` and `self rollback` require. Throws SelfInstallError:
/// NoDataDir, Receipt, PackageManaged (the receipt's method, else the running path's, names a
/// package manager), NotRecordedForUpdate (no receipt) or ReceiptMismatch (the receipt records
/// another binary).
InstallState load_install_state(const SelfInstallContext& context);

/// After a swap: writes the receipt (SelfInstallError Receipt when that fails; the binaries stay
/// swapped) and brings its Apps & Features entry, when `registry` is given, to its version, a
/// failure of that becoming one of `notes`.
void save_install_state(const InstallState& state, Registry* registry, std::vector<std::string>& notes);

}  // namespace plumewise::framework::self_install
