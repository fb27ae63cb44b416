/*
 * Unpacks a release from an archive on disk, using the SHA256SUMS file beside it, and asks the
 * unpacked binary for its version. The checks run from the outside in: signature over the sums,
 * digest of the archive, then extraction. The caller supplies the staging folder and removes it,
 * also after a throw; prepare_update_staging and remove_update_staging serve that purpose.
 */
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "update_release.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

std::string read_release_file(const fs::path& path) {
    try {
        return foundation::files::read_file(path);
    } catch (const fs::filesystem_error& error) {
        throw SelfInstallError::archive_read(path, system_text(error.code()));
    }
}

namespace {

fs::path absolute_archive(const fs::path& archive) {
    if (archive.is_absolute()) return archive;
    std::error_code error;
    const fs::path current = fs::current_path(error);
    // If the current folder cannot be determined, the relative path is kept. A bare file name then
    // has no parent, which is why install_from_local_archive falls back to ".".
    return error ? archive : current / archive;
}

// Without a key the signature file is never read: there is nothing to check it against.
void check_signature(const SelfInstallSettings& settings, const fs::path& folder, std::string_view sums) {
    if (!settings.public_key) return;
    const fs::path signature = folder / "SHA256SUMS.minisig";
    std::error_code error;
    // A failed lookup also counts as missing, so with a key set the install stops instead of going
    // on unsigned.
    if (!fs::exists(signature, error)) {
        throw SelfInstallError::unsigned_release(display_path(folder));
    }
    verify_sums_signature(sums, read_release_file(signature), *settings.public_key);
}

}  // namespace

fs::path prepare_update_staging(const fs::path& bin_dir, std::string_view app_name) {
    // The process id keeps parallel runs apart: "tool" in process 4321 gets ".tool-update.4321".
    const fs::path staging = bin_dir / ("." + std::string(app_name) + "-update." + std::to_string(::getpid()));
    // Process ids are reused and create_directories accepts an existing folder, so leftovers must
    // go first.
    remove_update_staging(staging);
    std::error_code error;
    fs::create_directories(staging, error);
    if (error) throw SelfInstallError::io("cannot create a temporary directory", staging, system_text(error));
    return staging;
}

void remove_update_staging(const fs::path& staging) noexcept {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
}

ExtractedRelease install_from_local_archive(const SelfInstallContext& context, const SelfInstallSettings& settings,
                                            const fs::path& archive, const fs::path& staging,
                                            std::chrono::milliseconds probe_limit) {
    const fs::path path = absolute_archive(archive);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string asset = path.filename().string();
    const std::string sums = read_release_file(folder / "SHA256SUMS");
    check_signature(settings, folder, sums);
    // `sums` has passed check_signature by now, and nothing is unpacked before the digest check.
    // Changing this order would extract unchecked content.
    verify_archive_digest(path, asset, sums);
    const fs::path executable = extract_archive(path, exe_file_name(context.app_name, context.platform()), staging);
    try {
        return {executable, probe_binary_version(executable, probe_limit)};
    } catch (const std::runtime_error& failure) {
        // Covers the version probe alone; errors from extract_archive leave unchanged, since that
        // call is outside the try.
        throw SelfInstallError::unusable_release(failure.what());
    }
}

}  // namespace plumewise::framework::self_install
