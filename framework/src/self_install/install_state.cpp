/*
 * Loads the install receipt before a self-update and stores it again afterwards.
 * load_install_state returns a state after three checks: no package manager owns the copy, a
 * receipt exists, and it names the running executable. save_install_state takes that state back,
 * with the receipt as the caller changed it.
 */
#include "plumewise/framework/self_install/install_state.hpp"

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

namespace {

// The receipt's word comes first. The executable's location is still examined when the receipt is
// missing or names a method that is not a package manager.
std::optional<InstallMethod> owning_package_manager(const std::optional<InstallReceipt>& receipt,
                                                    const SelfInstallContext& context) {
    if (receipt && is_package_manager(receipt->method)) return receipt->method;
    const std::optional<InstallMethod> detected = detect_install_method(context.current_exe);
    if (detected && is_package_manager(*detected)) return detected;
    return std::nullopt;
}

}  // namespace

RecordedReceipt read_recorded_receipt(const SelfInstallContext& context) {
    const std::optional<std::filesystem::path> path = receipt_path(context);
    // No data folder means there is no place for a receipt, which is a different error from a
    // receipt that was not found.
    if (!path) throw SelfInstallError::no_data_dir();
    return {*path, read_install_receipt(*path)};
}

SelfInstallError package_managed_refusal(const SelfInstallContext& context, InstallMethod method) {
    return SelfInstallError::package_managed(context.app_name, install_method_name(method),
                                             package_manager_hint(method, context.app_name).value_or(""));
}

InstallState load_install_state(const SelfInstallContext& context) {
    RecordedReceipt recorded = read_recorded_receipt(context);
    std::optional<InstallReceipt>& receipt = recorded.receipt;
    // Ownership is checked before the missing receipt, so a packaged copy without a receipt gets
    // its package manager's hint.
    if (const auto method = owning_package_manager(receipt, context)) throw package_managed_refusal(context, *method);
    if (!receipt) throw SelfInstallError::not_recorded_for_update(context.app_name, recorded.path, context.self_command);
    if (!same_path(receipt->binary_path, context.current_exe, context.platform())) {
        throw SelfInstallError::receipt_mismatch(receipt->binary_path, context.current_exe);
    }
    // The receipt refers into `recorded`, so it is moved out here, after its last use.
    return {.receipt_path = recorded.path, .receipt = std::move(*receipt)};
}

void save_install_state(const InstallState& state, Registry* registry, std::vector<std::string>& notes) {
    // The receipt goes first: if writing it throws, the registry is left alone. A problem in the
    // registry step comes back as a note, not as an exception.
    write_install_receipt(state.receipt, state.receipt_path);
    if (!registry) return;
    if (std::optional<std::string> note = refresh_display_version(*registry, state.receipt)) {
        notes.push_back(std::move(*note));
    }
}

}  // namespace plumewise::framework::self_install
