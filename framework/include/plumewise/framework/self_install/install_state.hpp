#pragma once

#include <filesystem>

#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"

namespace plumewise::framework::self_install {

/// A self-managed install of the running binary, as its receipt records it.
struct InstallState {
    std::filesystem::path receipt_path;
    InstallReceipt receipt;
};

/// The install state that `self update` and `self rollback` require. Throws SelfInstallError:
/// NoDataDir, Receipt, PackageManaged (the receipt's method, else the running path's, names a
/// package manager), NotRecordedForUpdate (no receipt) or ReceiptMismatch (the receipt records
/// another binary).
InstallState load_install_state(const SelfInstallContext& context);

}  // namespace plumewise::framework::self_install
