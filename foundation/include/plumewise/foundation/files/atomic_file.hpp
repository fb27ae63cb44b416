#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace plumewise::foundation::files {

/// Gives the file name (without folder) of the temporary file that stands in for `target`
/// until it is renamed over it.
using TempNamePolicy = std::function<std::string(const std::filesystem::path& target)>;

/// A sequence of temporary-file numbers, starting at 0; safe to draw from several threads.
class TempCounter {
public:
    std::uint64_t next() { return next_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> next_{0};
};

/// The counter shared by every numbered temporary file of this process.
TempCounter& process_temp_counter();

/// Names temporary files "{name}.tmp.{process id}.{counter}", where name is the target's file
/// name, or `fallback_name` when it has none or it is not UTF-8. Process id and counter keep
/// the names of concurrent writers, threads or processes, apart.
TempNamePolicy numbered_temp_names(std::string fallback_name = "file",
                                   TempCounter& counter = process_temp_counter());

/// Names temporary files "{name}.tmp.{owner tag}.{counter}" with this process's ProcessOwner tag
/// (its id and start time), for files that a killed run may leave: remove_orphaned_temp_files
/// tells them from the files of a process still at work.
TempNamePolicy owned_temp_names(std::string fallback_name = "file", TempCounter& counter = process_temp_counter());

/// Removes the temporary files in `folder` that stood in for one of `names` ("{name}.tmp.{owner
/// tag}.{counter}", also with a bare process id) and whose owner no longer runs; only regular
/// files of this account, never a link. Returns how many went.
std::size_t remove_orphaned_temp_files(const std::filesystem::path& folder, std::span<const std::string_view> names);

/// Removes the temporary files of AtomicFiles still at work: for a program that ends on a signal
/// while another thread writes, without running the destructors that would remove them.
void remove_temp_files_left_at_end();

/// Names temporary files `prefix` followed by six random letters and digits, whatever the target.
TempNamePolicy random_temp_names(std::string prefix);

/// Replaces one file whole. What is written goes to a temporary file in the target's folder;
/// `commit` flushes it to disk and renames it over the target, so readers see either the old
/// file or the complete new one. Until the rename the target is untouched, and a temporary
/// file that is not committed is removed (also when a step fails). A link under the temporary name
/// is never followed, and an existing target's permission bits carry over to the new file.
///
/// With `name_attempts` above 1 (for random names) the temporary file must be a new one: a taken
/// name makes the policy draw another, that many times at the most. With 1 a taken name fails
/// unless it is a plain file, which is then overwritten.
///
/// Failures throw std::filesystem::filesystem_error whose path is the file concerned: the
/// temporary file for creating, writing and flushing, the target for the rename, the folder
/// for flushing the folder after it.
class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target, const TempNamePolicy& temp_names = numbered_temp_names(),
                        int name_attempts = 1);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Gives the new file `mode` instead of the target's bits; call it before writing, so that the
    /// content is never readable under wider bits.
    void set_mode(std::filesystem::perms mode);
    void write(std::string_view data);
    /// Whether commit waits for the bytes and the rename to reach the disk. A file that only saves
    /// work (a cache) may skip it: after a crash it may be missing or empty, never half replaced
    /// by a reader's sight.
    enum class Flush { ToDisk, Skip };
    void commit(Flush flush = Flush::ToDisk);

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temp_path() const { return temp_path_; }

private:
    /// An existing target's permission bits, so that replacing a private file keeps it private.
    void keep_mode_of_target();
    /// Removes the temporary file and throws for the last system error, naming `path`.
    [[noreturn]] void fail(const char* what, const std::filesystem::path& path);
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temp_path_;
    int fd_ = -1;
    bool temp_exists_ = false;
    bool mode_set_ = false;
};

/// Writes `content` to `target` through an AtomicFile. The target's folder must exist.
void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           const TempNamePolicy& temp_names = numbered_temp_names(), int name_attempts = 1);
/// The same, the new file getting `mode` (AtomicFile::set_mode) instead of the target's bits.
void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           const TempNamePolicy& temp_names, int name_attempts, std::filesystem::perms mode);

/// Creates `target`, which must not exist yet, holding `content`. The file appears whole or not at
/// all, and a process killed on the way leaves no temporary file behind: the content goes to an
/// unnamed file in the target's folder, which is linked in under the target's name once flushed.
/// Where the file system has no unnamed files, it is write_file_atomically with `temp_names`.
/// Throws std::filesystem::filesystem_error naming the target (EEXIST when it exists).
void create_file_whole(const std::filesystem::path& target, std::string_view content,
                       const TempNamePolicy& temp_names = numbered_temp_names(), int name_attempts = 1);

}  // namespace plumewise::foundation::files
