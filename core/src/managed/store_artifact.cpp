/*
 * Unpacks a downloaded skill archive, checks it against the managed state and moves it into the
 * store under its digest. The work happens in the staging folder, where new_staging_download
 * reserves a file for the archive and store_artifact makes a folder to unpack into; both get their
 * names from fresh_staging_item. Only a folder that passed check_skill is renamed into the store.
 */
#include "plumewise/core/managed/store_artifact.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "managed/managed_json.hpp"
#include "managed/removed_on_exit.hpp"
#include "plumewise/core/cache/fetched_tree.hpp"
#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/manifest/skill_identity.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/files/random_name.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

constexpr int kNameAttempts = 16;

// A staging item under a name not taken yet, made by `create` (false when the name was taken).
template <class Create>
fs::path fresh_staging_item(const fs::path& staging, std::string_view prefix, std::string_view suffix, Create create) {
    std::error_code error;
    // `create` has three outcomes: true claims the name, false with no error means the name was
    // taken and another is tried, and an error ends the loop at once. After 16 taken names the
    // error is still clear, so file_exists is reported instead.
    for (int attempt = 0; attempt < kNameAttempts && !error; ++attempt) {
        fs::path candidate = staging / (std::string(prefix) + foundation::files::random_letters_and_digits(6) + std::string(suffix));
        if (create(candidate, error)) return candidate;
    }
    throw ServiceError::io(IoError(error ? error : std::make_error_code(std::errc::file_exists)));
}

fs::path fresh_work_folder(const fs::path& staging) {
    return fresh_staging_item(staging, "apply-", "", [](const fs::path& path, std::error_code& error) {
        return fs::create_directory(path, error);
    });
}

void check_skill(const StateSkill& skill, const fs::path& folder) {
    // The digest comes first, so the identity is read only from content the managed state lists.
    const std::string digest = model::content_digest_v2(folder);
    if (digest != skill.digest) {
        throw ServiceError::validation("the artifact of " + skill.id + " has digest " + digest +
                                       ", but the managed state lists " + skill.digest);
    }
    const std::string id = manifest::load_skill_identity(folder).id.str();
    if (id != skill.id) throw ServiceError::validation("the artifact listed as " + skill.id + " is the skill " + id);
}

}  // namespace

fs::path new_staging_download(const fs::path& data_dir) {
    create_folders(staging_folder_path(data_dir));
    return fresh_staging_item(staging_folder_path(data_dir), "download-", ".zip", [](const fs::path& path, std::error_code& error) {
        // O_EXCL makes the test for a free name and the creation one step, so two processes can't
        // be given the same path. The empty file stays behind to hold the name until the caller
        // fills it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) error = std::error_code(errno, std::generic_category());
        return false;
    });
}

fs::path store_artifact(const fs::path& data_dir, const StateSkill& skill, const fs::path& archive) {
    create_folders(staging_folder_path(data_dir));
    create_folders(managed_store_path(data_dir));
    const RemovedOnExit work(fresh_work_folder(staging_folder_path(data_dir)));
    cache::extract_zip_safely(archive, work.path());
    const fs::path folder = cache::locate_single_skill_root(work.path());
    check_skill(skill, folder);

    const fs::path entry = store_entry_path(data_dir, skill.digest);
    std::error_code error;
    // Content already stored under this digest is kept, and the copy just unpacked isn't needed.
    if (fs::is_directory(entry, error)) return entry;
    // The rename puts the whole folder in place in one step, so a half-copied entry is never seen.
    // It can't cross file systems, so staging and store have to share one. On success it also
    // clears what is_directory may have left in `error`.
    fs::rename(folder, entry, error);
    if (error) throw ServiceError::io(IoError(error));
    return entry;
}

}  // namespace plumewise::core::managed
