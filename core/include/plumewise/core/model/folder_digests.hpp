#pragma once

// Content digests of folders, computed at most once per folder and digest form during one run:
// a command that compares many folders with several recorded digests (the managed state's and
// the lock's) reads each folder only once per form. The folders are taken not to change during
// the run. Folders are named by their paths' text: a listing names a thousand of them, and a
// std::filesystem::path splits each one into an allocated list of its components.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/folder_listing.hpp"

namespace plumewise::core::model {

class SignatureRecord;

class FolderDigests {
public:
    using Hasher = std::function<std::string(const std::filesystem::path&)>;

    /// Digests with content_digest_v2 and legacy_content_digest; a folder that `listings` holds
    /// (by its path, as the run's skill scan listed it) is not listed again for the current form.
    /// With `signatures`, a current-form digest recorded there is trusted while the folder's files
    /// keep their signatures, and one computed is recorded (the caller saves the record).
    explicit FolderDigests(FolderListings listings = {}, SignatureRecord* signatures = nullptr);
    /// Digests with the given functions, for tests that count the readings; these are called
    /// from the calling thread only.
    FolderDigests(Hasher current, Hasher legacy);

    /// Computes the current-form digests of the folders not remembered yet, several folders at
    /// once, so that current() finds each one ready. A failure is remembered for current() to
    /// throw when that folder's turn comes, so callers still meet failures in their own order.
    void compute_current_ahead(const std::vector<std::string_view>& folders);

    /// The folder's current-form digest. A failure is remembered and thrown again as it was.
    const std::string& current(const std::string& folder);
    /// The folder's legacy digest, the same way.
    const std::string& legacy(const std::string& folder);

    /// content_digest_matches over the remembered digests: a legacy record is compared with the
    /// legacy digest (a match emits the once-only legacy warning), any other with the current one.
    bool matches(const std::string& folder, std::string_view recorded);
    /// True when the folder matches one of `expected`, tried in order; the first digest failure
    /// is thrown.
    bool matches_any(const std::vector<std::string>& expected, const std::string& folder);

private:
    using Outcome = std::variant<std::string, ServiceError>;
    /// A folder as the file system knows it (device and inode), or by its path where it cannot
    /// be reached, so that every path leading to one folder finds one entry.
    struct FolderKey {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::string unreached;
        auto operator<=>(const FolderKey&) const = default;
    };
    using Memo = std::map<FolderKey, Outcome>;

    FolderDigests(const std::shared_ptr<const FolderListings>& listings, SignatureRecord* signatures);

    static FolderKey stat_key(std::string_view folder);
    /// stat_key, found once per path.
    const FolderKey& key_of(std::string_view folder);

    static Outcome outcome_of(const Hasher& hasher, std::string_view folder);
    const std::string& remembered(Memo& memo, const Hasher& hasher, const std::string& folder);

    Hasher current_hasher_;
    Hasher legacy_hasher_;
    bool side_by_side_ = false;  ///< the hashers may run on several threads at once
    /// Finds a path's text from a view of it.
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
    };

    std::unordered_map<std::string, FolderKey, PathHash, std::equal_to<>> keys_;  ///< by path
    Memo current_;
    Memo legacy_;
};

}  // namespace plumewise::core::model
