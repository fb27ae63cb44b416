/*
 * Loads and stores the install receipt and keeps the version in the Windows uninstall entry up to
 * date. Reading goes from file text through the JSON parser to a schema check, and writing goes
 * the other way, ending in an atomic replacement of the file. Errors of the file and JSON layers
 * are translated into SelfInstallError with the receipt's path, so callers such as a forced
 * install have one type to catch.
 */
#include "plumewise/framework/self_install/install_receipt.hpp"

#include <unistd.h>

#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "self_install/install_receipt_json.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// The receipt's own temporary name, which the doctor and the uninstall know.
foundation::files::TempNamePolicy receipt_temp_name() {
    // The process id keeps two writers from sharing a temporary file; process 42 uses
    // ".install-receipt.42.tmp". The target path is ignored because the name is fixed.
    return [](const fs::path&) { return ".install-receipt." + std::to_string(::getpid()) + ".tmp"; };
}

// A bare file name lies in the current directory, so "receipt.json" gives ".". A path that ends in
// a slash names no file and gives nothing, which the writer reports as an error.
std::optional<fs::path> receipt_folder(const fs::path& path) {
    if (path.empty() || !path.has_filename()) return std::nullopt;
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

std::string render_install_receipt(const InstallReceipt& receipt) { return receipt_json(receipt).dump(2); }

// Keeps three cases apart: no file returns nothing, a file that cannot be read throws
// receipt_read, and content that does not parse or fit throws receipt_invalid.
std::optional<InstallReceipt> read_install_receipt(const fs::path& path) {
    std::optional<std::string> text;
    try {
        text = foundation::files::read_file_if_exists(path);
    } catch (const fs::filesystem_error& error) {
        throw SelfInstallError::receipt_read(path, system_text(error.code()));
    }
    if (!text) return std::nullopt;
    InstallReceipt receipt;
    try {
        receipt = parse_install_receipt(*text);
    } catch (const foundation::json::JsonReadError& error) {
        throw SelfInstallError::receipt_invalid(path, error.what());
    }
    // The check follows a full parse, so a receipt of another version that lacks a required key is
    // reported as a parse error instead.
    if (receipt.schema_version != 1) {
        throw SelfInstallError::receipt_invalid(path, "schema version " + std::to_string(receipt.schema_version) +
                                              " is not supported (expected 1)");
    }
    return receipt;
}

void write_install_receipt(const InstallReceipt& receipt, const fs::path& path) {
    const std::optional<fs::path> folder = receipt_folder(path);
    if (!folder) throw SelfInstallError::receipt_write(path, "receipt path has no parent directory");
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error) throw SelfInstallError::receipt_write(path, system_text(error));
    std::string content;
    // The text is rendered completely before the file is touched, so a path that JSON cannot hold
    // fails here and leaves the old receipt as it was.
    try {
        content = render_install_receipt(receipt);
    } catch (const std::exception& failure) {
        throw SelfInstallError::receipt_write(path, failure.what());
    }
    try {
        foundation::files::write_file_atomically(path, content, receipt_temp_name());
    } catch (const fs::filesystem_error& failure) {
        throw SelfInstallError::receipt_write(path, system_text(failure.code()));
    }
}

std::error_code set_display_version(Registry& registry, std::string_view key, std::string_view version) {
    return registry.set_string(key, "DisplayVersion", version);
}

// Returns the text of a note, not an error. A receipt without a registry key gives nothing, just
// like a successful update.
std::optional<std::string> refresh_display_version(Registry& registry, const InstallReceipt& receipt) {
    if (!receipt.apps_and_features) return std::nullopt;
    const std::error_code error = set_display_version(registry, *receipt.apps_and_features, receipt.version);
    if (!error) return std::nullopt;
    return "Apps & Features entry not updated: " + system_text(error);
}

}  // namespace plumewise::framework::self_install
