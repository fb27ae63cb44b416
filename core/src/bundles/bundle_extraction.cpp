/*
 * Unpacks bundle archives into scratch folders and can pass one finished extraction from one
 * caller to the next. A single process-wide slot, guarded by a mutex, holds the archive path, its
 * stat signature and the extraction. hand_on_extraction fills the slot and extract_bundle_zip
 * empties it, so an extraction is used at most once. It is reused just when path and signature
 * still match; otherwise the archive is unpacked anew.
 */
#include "bundles/bundle_extraction.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/storage/package_scratch.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

// A file whose times lie this close to now may still be written within the same tick.
constexpr std::chrono::seconds kSettled{2};

struct HeldExtraction {
    fs::path archive;
    struct ::stat signature {};
    storage::TempCheckout extraction;
};

std::mutex& held_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Access requires held_mutex().
std::optional<HeldExtraction>& held() {
    static std::optional<HeldExtraction> extraction;
    return extraction;
}

// The change time is compared along with the modification time because a program can set the
// latter back after writing, which still updates the former.
bool same_signature(const struct ::stat& a, const struct ::stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool settled(const struct ::stat& signature) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The extra second covers the dropped nanoseconds. With the newer time at 100.9 s, `newest` is
    // 101 and the file counts as settled once the clock is past 103.
    const auto newest = std::chrono::seconds(std::max(signature.st_mtim.tv_sec, signature.st_ctim.tv_sec)) + std::chrono::seconds(1);
    return newest + kSettled < now;
}

// In a new owner-only folder in the system's temporary folder: member folders are copied out of it
// into projects, so nobody else may place anything there.
storage::TempCheckout fresh_extraction(const fs::path& archive) {
    std::error_code error;
    fs::path folder = storage::create_package_scratch(storage::kBundleScratchPrefix, error);
    model::throw_if_failed(error);
    storage::TempCheckout extraction(std::move(folder));
    cache::extract_zip_safely(archive, extraction.path());
    return extraction;
}

}  // namespace

bool archive_signature(const fs::path& archive, struct ::stat& signature) {
    return ::stat(archive.c_str(), &signature) == 0 && S_ISREG(signature.st_mode);
}

storage::TempCheckout extract_bundle_zip(const fs::path& archive) {
    std::optional<HeldExtraction> taken;
    {
        const std::lock_guard lock(held_mutex());
        // Empties the slot whether or not the entry fits, and holds the lock just for the swap, so
        // stat calls and unpacking run without it.
        taken.swap(held());
    }
    struct ::stat now {};
    // The paths are compared as written: another spelling of the same file leads to a fresh
    // extraction.
    if (taken && taken->archive == archive && archive_signature(archive, now) && same_signature(now, taken->signature)) {
        return std::move(taken->extraction);
    }
    return fresh_extraction(archive);
}

void hand_on_extraction(const fs::path& archive, const struct ::stat& before, storage::TempCheckout extraction) {
    if (!settled(before)) return;
    const std::lock_guard lock(held_mutex());
    // Replaces an extraction nobody claimed.
    held().emplace(HeldExtraction{archive, before, std::move(extraction)});
}

}  // namespace plumewise::core::bundles
