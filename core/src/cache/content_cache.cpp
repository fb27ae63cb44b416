/*
 * Stores directory trees below a cache root, at a path derived from an identity, and finds them
 * again later. A put copies the source into a randomly named folder under root/tmp and then
 * renames that folder to its final path, so a reader that finds the final directory sees a
 * finished copy. The temporary folder must therefore stay below the same root, where a rename
 * normally needs no second copy. Any failure before the rename leaves the final path untouched,
 * and the temporary folder is removed as the stack unwinds. Rename and sleep are passed in as
 * callables, which lets a caller replace both.
 */
#include "plumewise/core/cache/content_cache.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <thread>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/foundation/files/random_name.hpp"
#include "plumewise/foundation/text/utf8.hpp"

#include "cache/log_targets.hpp"

namespace plumewise::core::cache {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempDirPrefix = ".plumewise-cache-tmp-";
constexpr std::string_view kCacheDirTag =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This file is a cache directory tag created by plumewise.\n"
    "# For information about cache directory tags, see https://bford.ch/cachedir/\n";

// Virus scanners and indexers on Windows briefly hold a folder that was just written, and a
// rename of it is then denied; waiting a little is enough for them to let go.
constexpr int kRenameRetries = 10;
// Ten retries at this delay add at most 10 x 50 ms = 500 ms of waiting, spread over up to eleven
// rename calls.
constexpr std::chrono::milliseconds kRenameRetryDelay{50};
// Names are random; running out of attempts means something else is filling the folder.
constexpr int kNameAttempts = 100;

// Follows links, and counts a path that cannot be inspected as not being a directory, so callers
// need no error branch of their own.
bool is_existing_directory(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

ServiceError symlink_refusal(const fs::path& link) {
    return ServiceError::io(
        IoError(std::make_error_code(std::errc::invalid_argument), "refusing to cache symlink: " + link.string()));
}

// The tag is advice for backup tools, not part of any entry, so a failed write that arrives as a
// system_error is logged and the put goes on.
void write_cache_dir_tag_if_missing(const fs::path& root) {
    const fs::path tag = root / "CACHEDIR.TAG";
    std::error_code ignored;
    if (fs::is_regular_file(tag, ignored)) return;
    try {
        model::write_file_atomic(tag, kCacheDirTag);
    } catch (const std::system_error& error) {
        logging::warn(kLogTarget, "failed to write cache directory tag: {}", error.code().message());
    }
}

// Both codes have to be checked: EACCES and EPERM map to different errc values, and a refused
// rename may report either.
bool is_permission_denied(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

/// A fresh folder below root/tmp that holds a publication until it is renamed into place, and is
/// removed when it was not.
class PrivateCopy {
public:
    explicit PrivateCopy(const fs::path& tmp_dir) {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            fs::path candidate = tmp_dir / (std::string(kTempDirPrefix) + foundation::files::random_letters_and_digits(6));
            // mkdir both tests and claims the name in one step, so two writers that draw the same
            // letters cannot share a folder. The loser gets EEXIST and draws again; any other
            // errno, such as a full disk, would not improve with a new name and is thrown at once.
            if (::mkdir(candidate.c_str(), 0777) == 0) {
                path_ = std::move(candidate);
                return;
            }
            if (errno != EEXIST) model::throw_io_from_errno();
        }
        model::throw_io(std::make_error_code(std::errc::file_exists));
    }
    ~PrivateCopy() {
        // An empty path marks a folder that was renamed away, which leaves nothing to delete.
        if (path_.empty()) return;
        try {
            // A ServiceError must not leave a destructor, since that would end the process, so a
            // failed cleanup becomes a warning.
            project_state::remove_path_no_follow(path_);
        } catch (const ServiceError& error) {
            logging::warn(kLogTarget, "failed to remove temporary cache folder {}: {}", path_.string(), error.what());
        }
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    const fs::path& path() const { return path_; }
    /// The folder now lives elsewhere under another name.
    void moved_away() { path_.clear(); }

private:
    fs::path path_;
};

// Returns the result of the last attempt, an empty code on success. Errors other than a denial,
// for instance a target that is already a filled directory, end the loop without a wait because
// waiting would not change them.
std::error_code rename_retrying_while_denied(const fs::path& from, const fs::path& to,
                                             const CachePublishCalls& calls) {
    std::error_code error = calls.rename(from, to);
    for (int retry = 0; error && is_permission_denied(error) && retry < kRenameRetries; ++retry) {
        calls.sleep(kRenameRetryDelay);
        error = calls.rename(from, to);
    }
    return error;
}

}  // namespace

CachePublishCalls CachePublishCalls::system() {
    return {
        .rename =
            [](const fs::path& from, const fs::path& to) {
                std::error_code error;
                // The overload with an error code reports a failure as a value, which the retry
                // loop needs in order to inspect it.
                fs::rename(from, to, error);
                return error;
            },
        .sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); },
    };
}

// The environment variable wins over the platform directory. A value that is blank or not valid
// UTF-8 is treated as if it were unset; a usable one is taken as written, with any surrounding
// spaces kept.
fs::path ContentCache::root_dir(const foundation::platform::EnvironmentSnapshot& environment) {
    if (const std::optional<std::string> value = environment.get(kRootVariable)) {
        if (foundation::text::is_valid_utf8(*value) && !foundation::text::trim_unicode_white_space(*value).empty()) return fs::path(*value);
    }
    if (const std::optional<fs::path> platform_dir = foundation::platform::PlatformDirs(environment).cache_dir()) {
        return *platform_dir / "plumewise";
    }
    throw ServiceError::config("could not determine the platform cache directory on this platform; set " +
                               std::string(kRootVariable) + " to override");
}

ContentCache::ContentCache(fs::path root, CachePublishCalls calls) : root_(std::move(root)), calls_(std::move(calls)) {}

std::optional<CacheEntry> ContentCache::lookup(const CacheIdentity& identity) const {
    std::optional<fs::path> path = entry_path(identity);
    // The presence of the directory is the whole test for a hit; its content is not looked at.
    if (!path || !is_existing_directory(*path)) return std::nullopt;
    return CacheEntry{identity, std::move(*path)};
}

// An identity that cannot be turned into a path gives no result here, so a lookup is a plain miss.
// put_directory builds the same path without this catch and lets the error reach its caller.
std::optional<fs::path> ContentCache::entry_path(const CacheIdentity& identity) const {
    try {
        return root_ / identity.relative_path();
    } catch (const ServiceError&) {
        return std::nullopt;
    }
}

CacheEntry ContentCache::put_directory(const CacheIdentity& identity, const fs::path& source, CachedLinks links) const {
    CacheEntry entry{identity, root_ / identity.relative_path()};
    // An entry that is already there is returned before the source is checked, so a repeated put
    // succeeds even if the source has since gone.
    if (is_existing_directory(entry.path)) return entry;
    if (!is_existing_directory(source)) throw ServiceError::validation("cache put source is not a directory: " + source.string());

    std::error_code error;
    fs::create_directories(root_ / "tmp", error);
    model::throw_if_failed(error);
    write_cache_dir_tag_if_missing(root_);

    PrivateCopy copy(root_ / "tmp");
    if (links == CachedLinks::Kept) {
        project_state::copy_tree_keeping_links(source, copy.path(), symlink_refusal);
    } else {
        project_state::copy_tree_refusing_links(source, copy.path(), symlink_refusal);
    }
    // The rename creates no parent folders, so they have to exist before it runs.
    fs::create_directories(entry.path.parent_path(), error);
    model::throw_if_failed(error);

    error = rename_retrying_while_denied(copy.path(), entry.path, calls_);
    if (!error) {
        // Has to follow the successful rename, or the destructor would try to remove a folder
        // under its old name.
        copy.moved_away();
        return entry;
    }
    // Another writer published the same identity first; its entry holds the same content.
    if (is_existing_directory(entry.path)) return entry;
    model::throw_io(error);
}

}  // namespace plumewise::core::cache
