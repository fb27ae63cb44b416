// The tree copy of managed folders, on descriptors: each entry is opened relative to its folder and
// never through a link, so a link swapped in during the copy is refused rather than followed, and
// no path is looked up again from the root for every file.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/special_file.hpp"
#include "plumewise/core/project_state/managed_entry.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/signed_copy.hpp"
#include "plumewise/foundation/files/copy_file_contents.hpp"
#include "plumewise/foundation/files/creation_mask.hpp"
#include "plumewise/foundation/files/folder_entries.hpp"
#include "plumewise/foundation/files/stat_signature.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::project_state {

namespace fs = std::filesystem;
using foundation::files::FolderEntry;
using foundation::files::UniqueFd;

namespace {

/// What opening an entry that is not there, or is no folder where one was asked for, gives.
enum class Missing { Fails, GivesNone };

/// Opens `name` in the folder `folder_fd` without following a link; a link there is refused.
UniqueFd open_no_follow(int folder_fd, const char* name, int flags, const fs::path& path, LinkRefusal refuse_link,
                        Missing missing = Missing::Fails) {
    const int fd = ::openat(folder_fd, name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == ELOOP) throw refuse_link(path);
    if (missing == Missing::GivesNone && (errno == ENOENT || errno == ENOTDIR)) return UniqueFd();
    model::throw_io_from_errno();
}

/// An entry of the file type bits `mode` that is neither file, folder nor link: a FIFO, device or
/// socket by its kind, anything else as an unsupported path.
[[noreturn]] void refuse_entry(mode_t mode, const fs::path& path, SpecialRefusal refuse_special) {
    if (const std::optional<std::string_view> kind = model::special_file_kind(mode)) throw refuse_special(*kind, path);
    refuse_unsupported(path);
}

/// What one tree copy carries down its walk.
struct TreeCopy {
    LinkRefusal refuse_link;
    SpecialRefusal refuse_special = managed_special_refusal;
    /// Set when the copy digests what it writes: the files then come in the digest's order.
    model::ContentDigestBuilder* digest = nullptr;
    /// Set when the copy takes the signatures of what it copies.
    SignedCopy* signatures = nullptr;
    /// The device of the copy's folders, for the clone's memory of devices that make none.
    std::uint64_t to_device = 0;
    /// Set when a link below the source is copied as a link instead of refused.
    bool keeps_links = false;
    std::string buffer;
};

// Large files are read in pieces of this size.
constexpr std::uint64_t kPiece = 256 * 1024;

// An unknown mask is taken to clear every bit, so that permissions are always set afterwards.
mode_t creation_mask() { return foundation::files::file_creation_mask().value_or(07777); }

std::uint64_t file_size(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) model::throw_io_from_errno();
    return static_cast<std::uint64_t>(status.st_size);
}

/// Feeds the digest `relative`, `size` and exactly that many bytes read from `from`, writing each
/// piece to `to` too unless it is negative; a file that ends sooner changed while it was copied.
/// Unlike model::hash_exact_size it stops at `size`: a source that grew is copied that far.
void digest_file(int from, int to, std::uint64_t size, const fs::path& path, const std::string& relative,
                 TreeCopy& copy) {
    copy.digest->add_file(relative, size);
    copy.buffer.resize(static_cast<std::size_t>(std::min(size, kPiece)));
    for (std::uint64_t remaining = size; remaining > 0;) {
        const ssize_t got = ::read(from, copy.buffer.data(), static_cast<std::size_t>(std::min(remaining, kPiece)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) model::throw_io_from_errno();
        if (got == 0) model::changed_while_hashed(path);
        const std::string_view piece(copy.buffer.data(), static_cast<std::size_t>(got));
        copy.digest->add_bytes(piece);
        if (to >= 0) model::throw_if_failed(foundation::files::write_all(to, piece));
        remaining -= static_cast<std::uint64_t>(got);
    }
}

/// The file's bytes into `to`, digested as the copy holds them: a clone (which shares the
/// source's blocks) is read back; elsewhere each piece is read once, digested and written, so
/// that the digest describes the copy whatever happens to the source meanwhile.
void copy_digesting(int from, int to, const foundation::files::KnownCopy& known, const fs::path& path,
                    const std::string& relative, TreeCopy& copy) {
    if (foundation::files::clone_file_contents(from, to, known)) {
        digest_file(to, -1, file_size(to), path, relative, copy);
    } else {
        digest_file(from, to, known.size, path, relative, copy);
    }
}

// The source as it was opened, as it is now that it was copied, and the copy.
void record_signatures(int from, const struct stat& opened, int to, const std::string& relative, SignedCopy& signatures) {
    struct stat now {};
    if (::fstat(from, &now) != 0) model::throw_io_from_errno();
    struct stat written {};
    if (::fstat(to, &written) != 0) model::throw_io_from_errno();
    signatures.source_before.files.emplace_back(relative, foundation::files::stat_signature(opened));
    signatures.source_after.files.emplace_back(relative, foundation::files::stat_signature(now));
    signatures.copy.files.emplace_back(relative, foundation::files::stat_signature(written));
}

// The open file's status, whatever it is.
struct stat opened_status(const UniqueFd& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) model::throw_io_from_errno();
    return status;
}

// Copies the open regular file `from`, of the status `status`, to `name` in `to_folder`.
void copy_open_file(const UniqueFd& from, const struct stat& status, int to_folder, const char* name, const fs::path& path,
                    const std::string& relative, TreeCopy& copy) {
    // Readable too when digested: a clone is read back.
    const int access = copy.digest != nullptr ? O_RDWR : O_WRONLY;
    // The source's permissions as they are, whatever the umask says: given at creation where the
    // umask keeps them all, else set afterwards.
    const mode_t mode = status.st_mode & 07777;
    const bool kept_at_creation = (mode & 07000) == 0 && (mode & creation_mask()) == 0;
    UniqueFd to(::openat(to_folder, name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         kept_at_creation ? mode : S_IWUSR));
    if (!to) model::throw_io_from_errno();
    if (!kept_at_creation && ::fchmod(to.get(), mode) != 0) model::throw_io_from_errno();
    const foundation::files::KnownCopy known{.from_device = static_cast<std::uint64_t>(status.st_dev),
                                             .to_device = copy.to_device,
                                             .size = static_cast<std::uint64_t>(status.st_size)};
    if (copy.digest != nullptr) {
        copy_digesting(from.get(), to.get(), known, path, relative, copy);
    } else {
        model::throw_if_failed(foundation::files::copy_file_contents(from.get(), to.get(), known));
    }
    if (copy.signatures != nullptr) record_signatures(from.get(), status, to.get(), relative, *copy.signatures);
    if (!to.close()) model::throw_io_from_errno();
}

// Non-blocking, so that a pipe put in the file's place cannot hold the copy; it is refused then.
constexpr int kSourceFileFlags = O_RDONLY | O_NONBLOCK;

void copy_regular_file(int from_folder, int to_folder, const char* name, const fs::path& path,
                       const std::string& relative, TreeCopy& copy) {
    const UniqueFd from = open_no_follow(from_folder, name, kSourceFileFlags, path, copy.refuse_link);
    const struct stat status = opened_status(from);
    if (!S_ISREG(status.st_mode)) refuse_entry(status.st_mode, path, copy.refuse_special);
    copy_open_file(from, status, to_folder, name, path, relative, copy);
}

/// The entries of the open folder `folder_fd`, each with its own type (a link is a link).
std::vector<FolderEntry> read_entries(int folder_fd) {
    std::vector<FolderEntry> entries;
    model::throw_if_failed(foundation::files::read_folder_entries(folder_fd, entries));
    for (FolderEntry& entry : entries) {
        if (entry.type != DT_UNKNOWN) continue;
        struct stat status {};
        if (::fstatat(folder_fd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) model::throw_io_from_errno();
        entry.type = IFTODT(status.st_mode);
    }
    return entries;
}

// The digest orders files by their whole path below the root; a walk reaches them in that order
// when each folder's entries are sorted with a '/' after a subfolder's name, as in its files' paths.
void sort_in_digest_order(std::vector<FolderEntry>& entries) {
    const auto key = [](const FolderEntry& entry) { return entry.type == DT_DIR ? entry.name + '/' : entry.name; };
    std::sort(entries.begin(), entries.end(),
              [&](const FolderEntry& a, const FolderEntry& b) { return key(a) < key(b); });
}

/// Where the walk stands in the source. The path below the root is kept only for a digest.
struct FolderPlace {
    fs::path path;
    std::string relative;  ///< '/'-joined; empty for the root
    bool utf8 = true;      ///< whether `relative` is valid UTF-8
};

void copy_folder_entries(int from, int to_folder, const FolderPlace& place, TreeCopy& copy);

// The link `name` of `from_folder` made again in `to_folder` with the same target text; what it
// points at is never looked at.
void copy_link(int from_folder, int to_folder, const char* name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(from_folder, name, target.data(), target.size());
        if (length < 0) model::throw_io_from_errno();
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    if (::symlinkat(target.c_str(), to_folder, name) != 0) model::throw_io_from_errno();
}

// The copy's folder `name` in `to_folder`, made where missing, open.
UniqueFd make_copy_folder(int to_folder, const char* name) {
    if (::mkdirat(to_folder, name, 0777) != 0 && errno != EEXIST) model::throw_io_from_errno();
    UniqueFd to(::openat(to_folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to) model::throw_io_from_errno();
    return to;
}

foundation::files::StatSignature folder_signature(const UniqueFd& folder) {
    const std::optional<foundation::files::StatSignature> signature = foundation::files::stat_signature_of(folder.get());
    if (!signature) model::throw_io_from_errno();
    return *signature;
}

// The copy's folder once every entry is in it: its times move only as an entry is added, removed
// or renamed, so its signature now tells the next check that its set of entries is the same.
void record_copy_folder(const UniqueFd& to, const std::string& relative, TreeCopy& copy) {
    if (copy.signatures != nullptr) copy.signatures->copy.folders.emplace_back(relative, folder_signature(to));
}

void copy_subfolder(int from_folder, int to_folder, const char* name, const FolderPlace& place, TreeCopy& copy) {
    const UniqueFd from = open_no_follow(from_folder, name, O_RDONLY | O_DIRECTORY, place.path, copy.refuse_link);
    const UniqueFd to = make_copy_folder(to_folder, name);
    copy_folder_entries(from.get(), to.get(), place, copy);
    record_copy_folder(to, place.relative, copy);
}

void copy_folder_entries(int from, int to_folder, const FolderPlace& place, TreeCopy& copy) {
    std::vector<FolderEntry> entries = read_entries(from);
    if (copy.digest != nullptr) sort_in_digest_order(entries);
    for (const FolderEntry& entry : entries) {
        const char* name = entry.name.c_str();
        FolderPlace below{.path = place.path / name};
        if (copy.digest != nullptr || copy.signatures != nullptr) {
            below.relative = place.relative.empty() ? entry.name : place.relative + '/' + entry.name;
            below.utf8 = place.utf8 && foundation::text::is_valid_utf8(entry.name);
        }
        switch (entry.type) {
            case DT_LNK:
                if (!copy.keeps_links) throw copy.refuse_link(below.path);
                copy_link(from, to_folder, name);
                break;
            case DT_DIR:
                copy_subfolder(from, to_folder, name, below, copy);
                break;
            case DT_REG:
                if (copy.digest != nullptr && !below.utf8) throw model::undigestable_file_name(below.path);
                copy_regular_file(from, to_folder, name, below.path, below.relative, copy);
                break;
            default:
                refuse_entry(DTTOIF(entry.type), below.path, copy.refuse_special);
        }
    }
}

// The source's own entry: a link is refused, anything but a folder is an Io failure.
void require_source_folder(const fs::path& source, LinkRefusal refuse_link) {
    const std::optional<fs::file_type> root_type = own_file_type(source);
    if (root_type == fs::file_type::symlink) throw refuse_link(source);
    if (root_type != fs::file_type::directory) {
        model::throw_io(std::make_error_code(root_type ? std::errc::not_a_directory : std::errc::no_such_file_or_directory));
    }
}

// The source folder, opened without following a link; when that fails, the failure is told as
// the source's own entry tells it.
UniqueFd open_source_folder(const fs::path& source, LinkRefusal refuse_link) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    const int failure = errno;
    require_source_folder(source, refuse_link);
    model::throw_io(std::error_code(failure, std::system_category()));
}

// The target folder, made with its parents where it is missing (a staging folder exists already).
UniqueFd open_target_folder(const fs::path& target) {
    UniqueFd to(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (to || errno != ENOENT) return to;
    std::error_code error;
    fs::create_directories(target, error);
    model::throw_if_failed(error);
    return UniqueFd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void copy_tree(const fs::path& source, const fs::path& target, TreeCopy& copy) {
    const UniqueFd from = open_source_folder(source, copy.refuse_link);
    const UniqueFd to = open_target_folder(target);
    if (!to) model::throw_io_from_errno();
    struct stat target_status {};
    if (::fstat(to.get(), &target_status) != 0) model::throw_io_from_errno();
    copy.to_device = static_cast<std::uint64_t>(target_status.st_dev);
    copy_folder_entries(from.get(), to.get(), FolderPlace{.path = source}, copy);
    record_copy_folder(to, "", copy);
}

/// A folder of a listed copy, open in the source and in the copy.
struct OpenFolders {
    std::string key;  ///< its path below the root with a '/' after it; empty for the root
    UniqueFd from;
    UniqueFd to;
};

// The innermost open folder is done with: its source's signature and its copy's now, once its
// files are copied.
void close_listed_folder(std::vector<OpenFolders>& open, SignedCopy& signatures) {
    const OpenFolders& folder = open.back();
    const std::string relative = folder.key.empty() ? std::string() : folder.key.substr(0, folder.key.size() - 1);
    signatures.source_after.folders.emplace_back(relative, folder_signature(folder.from));
    signatures.copy.folders.emplace_back(relative, folder_signature(folder.to));
    open.pop_back();
}

/// An entry of a listing in the order of a walk: a folder by its path with a '/' after it, which
/// puts it just before everything below it.
struct ListedItem {
    std::string key;
    bool folder = false;
};

// None for a listing that names an entry twice.
std::optional<std::vector<ListedItem>> walk_order(const model::TreeSignatures& listed) {
    std::vector<ListedItem> items;
    items.reserve(listed.folders.size() + listed.files.size());
    for (const auto& folder : listed.folders) {
        if (!folder.first.empty()) items.push_back({folder.first + '/', true});
    }
    for (const auto& file : listed.files) items.push_back({file.first, false});
    const auto by_key = [](const ListedItem& a, const ListedItem& b) { return a.key < b.key; };
    std::sort(items.begin(), items.end(), by_key);
    const auto twice = std::adjacent_find(items.begin(), items.end(),
                                          [](const ListedItem& a, const ListedItem& b) { return a.key == b.key; });
    if (twice != items.end()) return std::nullopt;
    return items;
}

bool is_plain_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// Copies the listed entries into the open root folders; false, the copy left unfinished, where
// the listing does not describe the source as it is (an entry gone, or of another kind, a folder
// missing from it) or is no tree at all.
bool copy_listed_entries(const fs::path& source, const std::vector<ListedItem>& items, std::vector<OpenFolders>& open,
                         TreeCopy& copy) {
    for (const ListedItem& item : items) {
        const std::string_view relative = std::string_view(item.key).substr(0, item.key.size() - (item.folder ? 1 : 0));
        const std::size_t slash = relative.rfind('/');
        const std::string_view parent = slash == std::string_view::npos ? "" : std::string_view(item.key).substr(0, slash + 1);
        while (open.size() > 1 && open.back().key != parent) close_listed_folder(open, *copy.signatures);
        const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
        if (open.back().key != parent || !is_plain_name(name)) return false;
        const fs::path path = source / relative;
        const int flags = item.folder ? O_RDONLY | O_DIRECTORY : kSourceFileFlags;
        UniqueFd from = open_no_follow(open.back().from.get(), name.c_str(), flags, path, copy.refuse_link, Missing::GivesNone);
        if (!from) return false;
        if (!item.folder) {
            const struct stat status = opened_status(from);
            if (!S_ISREG(status.st_mode)) return false;
            copy_open_file(from, status, open.back().to.get(), name.c_str(), path, std::string(relative), copy);
            continue;
        }
        UniqueFd to = make_copy_folder(open.back().to.get(), name.c_str());
        open.push_back({item.key, std::move(from), std::move(to)});
    }
    return true;
}

// copy_folder_entries without the writes, in the same order, so that it meets the same first refusal.
void check_folder_entries(int from, const fs::path& path, LinkRefusal refuse_link, SpecialRefusal refuse_special) {
    for (const FolderEntry& entry : read_entries(from)) {
        const fs::path below = path / entry.name;
        switch (entry.type) {
            case DT_LNK:
                throw refuse_link(below);
            case DT_DIR: {
                const int flags = O_RDONLY | O_DIRECTORY;
                const UniqueFd folder = open_no_follow(from, entry.name.c_str(), flags, below, refuse_link);
                check_folder_entries(folder.get(), below, refuse_link, refuse_special);
                break;
            }
            case DT_REG:
                break;
            default:
                refuse_entry(DTTOIF(entry.type), below, refuse_special);
        }
    }
}

}  // namespace

void refuse_uncopyable_entries(const fs::path& source, LinkRefusal refuse_link, SpecialRefusal refuse_special) {
    require_source_folder(source, refuse_link);
    const UniqueFd from = open_no_follow(AT_FDCWD, source.c_str(), O_RDONLY | O_DIRECTORY, source, refuse_link);
    check_folder_entries(from.get(), source, refuse_link, refuse_special);
}

void copy_tree_refusing_links(const fs::path& source, const fs::path& target, LinkRefusal refuse_link,
                              SpecialRefusal refuse_special) {
    TreeCopy copy{.refuse_link = refuse_link, .refuse_special = refuse_special};
    copy_tree(source, target, copy);
}

void copy_tree_keeping_links(const fs::path& source, const fs::path& target, LinkRefusal refuse_link,
                             SpecialRefusal refuse_special) {
    TreeCopy copy{.refuse_link = refuse_link, .refuse_special = refuse_special, .keeps_links = true};
    copy_tree(source, target, copy);
}

std::string copy_tree_digesting(const fs::path& source, const fs::path& target, LinkRefusal refuse_link,
                                SpecialRefusal refuse_special) {
    model::ContentDigestBuilder digest;
    TreeCopy copy{.refuse_link = refuse_link, .refuse_special = refuse_special, .digest = &digest};
    copy_tree(source, target, copy);
    return digest.finish();
}

std::optional<SignedCopy> copy_listed_tree_signed(const fs::path& source, const fs::path& target,
                                                  const model::TreeSignatures& listed, LinkRefusal refuse_link,
                                                  SpecialRefusal refuse_special) {
    const std::optional<std::vector<ListedItem>> items = walk_order(listed);
    if (!items) return std::nullopt;
    SignedCopy signatures;
    signatures.source_before.taken_at_ns = foundation::files::signature_clock_now();
    TreeCopy copy{.refuse_link = refuse_link, .refuse_special = refuse_special, .signatures = &signatures};
    std::vector<OpenFolders> open;
    UniqueFd from = open_source_folder(source, refuse_link);
    UniqueFd to = open_target_folder(target);
    if (!to) model::throw_io_from_errno();
    copy.to_device = folder_signature(to).device;
    open.push_back({"", std::move(from), std::move(to)});
    const bool whole = copy_listed_entries(source, *items, open, copy);
    while (!open.empty()) close_listed_folder(open, signatures);
    if (!whole) return std::nullopt;
    signatures.source_after.taken_at_ns = signatures.copy.taken_at_ns = foundation::files::signature_clock_now();
    for (model::TreeSignatures* taken : {&signatures.source_before, &signatures.source_after, &signatures.copy}) {
        model::sort_by_path(*taken);
    }
    return signatures;
}

SignedCopy copy_tree_signed(const fs::path& source, const fs::path& target, LinkRefusal refuse_link,
                            SpecialRefusal refuse_special) {
    SignedCopy signatures;
    signatures.source_before.taken_at_ns = foundation::files::signature_clock_now();
    TreeCopy copy{.refuse_link = refuse_link, .refuse_special = refuse_special, .signatures = &signatures};
    copy_tree(source, target, copy);
    signatures.source_after.taken_at_ns = signatures.copy.taken_at_ns = foundation::files::signature_clock_now();
    for (model::TreeSignatures* taken : {&signatures.source_before, &signatures.source_after, &signatures.copy}) {
        model::sort_by_path(*taken);
    }
    return signatures;
}

}  // namespace plumewise::core::project_state
