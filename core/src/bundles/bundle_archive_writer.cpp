/*
 * Writes a bundle as a ZIP: first the manifest, then the lock, then the files of each member.
 * Bytes stream into an `AtomicFile` that is committed only after the ZIP is finished, so an
 * exception on the way leaves it uncommitted. Folder listings are sorted, which keeps the entry
 * order the same for the same input.
 */
#include "plumewise/core/bundles/bundle_archive_writer.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

/// The entries of `folder` in ascending byte order of their names.
std::vector<fs::directory_entry> sorted_listing(const fs::path& folder) {
    // A directory iterator gives no guaranteed order, and the order of ZIP entries follows this
    // list.
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        entries.push_back(*it);
    }
    // An iteration error ends the loop early, so without this check a partial listing would be
    // packed as if complete.
    model::throw_if_failed(error);
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename().native() < b.path().filename().native();
    });
    return entries;
}

// Holds the writer and the member by reference, so both must outlive it.
class MemberPacker {
public:
    MemberPacker(cache::DeterministicZipWriter& writer, const BundleMemberSource& member)
        : writer_(writer), member_(member) {}

    // A file `docs/a.md` in member `lint` becomes the entry `skills/lint/docs/a.md`.
    void pack() { pack_folder(member_.path, "skills/" + member_.id + "/"); }

private:
    // Links below the member folder are refused, never followed; folders get no entry.
    void pack_folder(const fs::path& folder, const std::string& prefix) {
        for (const fs::directory_entry& entry : sorted_listing(folder)) {
            std::error_code error;
            // `symlink_status` reports the link itself; `status` would report its target and the
            // refusal below would never apply.
            const fs::file_status status = entry.symlink_status(error);
            model::throw_if_failed(error);
            std::string name = prefix + entry.path().filename().string();
            std::replace(name.begin(), name.end(), '\\', '/');
            if (fs::is_symlink(status)) {
                throw ServiceError::validation("Bundle member '" + member_.id +
                                               "' contains a symbolic link: " + entry.path().string());
            }
            // Entries that are neither folders nor regular files are passed over, and an empty
            // folder leaves no trace in the ZIP.
            if (fs::is_directory(status)) {
                pack_folder(entry.path(), name + "/");
            } else if (fs::is_regular_file(status)) {
                write_bundle_zip(writer_, name, model::read_text_file(entry.path()));
            }
        }
    }

    cache::DeterministicZipWriter& writer_;
    const BundleMemberSource& member_;
};

std::string lock_text(const BundleArchiveLock& lock) {
    return toml::write_error_as(ServiceError::Kind::Config, "Failed to serialize bundle skills.lock: ",
                                [&] { return render_bundle_archive_lock(lock); });
}

// Passes on only the error code, so the path and text of the original exception are not kept.
[[noreturn]] void throw_file_error(const fs::filesystem_error& error) { model::throw_io(error.code()); }

// One step of the ZIP writer: what it refuses goes on under `context`, bytes it cannot write as Io.
template <typename Step>
void zip_step(std::string_view context, Step step) {
    try {
        with_context(context, step);
    } catch (const fs::filesystem_error& error) {
        throw_file_error(error);
    }
}

}  // namespace

void write_bundle_zip(cache::DeterministicZipWriter& writer, std::string_view name, std::string_view bytes) {
    zip_step("Failed to write bundle ZIP entry '" + std::string(name) + "': ", [&] { writer.add_entry(name, bytes); });
}

void finish_bundle_zip(cache::DeterministicZipWriter& writer) {
    zip_step("Failed to finish bundle ZIP: ", [&] { writer.finish(); });
}

void write_bundle_archive(const fs::path& archive, std::string_view manifest_text, const BundleArchiveLock& lock,
                          const BundleMembers& members) {
    // Optional so that opening can sit inside the `try` block while the file stays in scope for
    // the rest of the function.
    std::optional<foundation::files::AtomicFile> file;
    try {
        file.emplace(archive);
    } catch (const fs::filesystem_error& error) {
        throw_file_error(error);
    }
    // The callback refers to `file`, which must therefore outlive the writer; declaring it earlier
    // ensures that.
    cache::DeterministicZipWriter writer([&](std::string_view bytes) { file->write(bytes); });
    write_bundle_zip(writer, model::kProjectManifestFileName, manifest_text);
    write_bundle_zip(writer, model::kLockFileName, lock_text(lock));
    for (const auto& member : members) MemberPacker(writer, member.second).pack();
    // Has to come before the commit, because a ZIP ends with its central directory and cannot be
    // read without it.
    finish_bundle_zip(writer);
    try {
        // The last step, reached only if each entry and the ending were written without an
        // exception.
        file->commit();
    } catch (const fs::filesystem_error& error) {
        throw_file_error(error);
    }
}

}  // namespace plumewise::core::bundles
