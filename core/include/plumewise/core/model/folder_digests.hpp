#pragma once

// Content digests of folders, computed at most once per folder and digest form during one run:
// a command that compares many folders with several recorded digests (the managed state's and
// the lock's) reads each folder only once per form.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plumewise/core/model/errors.hpp"

namespace plumewise::core {

class FolderDigests {
public:
    using Hasher = std::function<std::string(const std::filesystem::path&)>;

    /// Digests with content_digest_v2 and legacy_content_digest.
    FolderDigests();
    /// Digests with the given functions, for tests that count the readings.
    FolderDigests(Hasher current, Hasher legacy);

    /// The folder's current-form digest. A failure is remembered and thrown again as it was.
    const std::string& current(const std::filesystem::path& folder);
    /// The folder's legacy digest, the same way.
    const std::string& legacy(const std::filesystem::path& folder);

    /// content_digest_matches over the remembered digests: a legacy record is compared with the
    /// legacy digest (a match emits the once-only legacy warning), any other with the current one.
    bool matches(const std::filesystem::path& folder, std::string_view recorded);
    /// True when the folder matches one of `expected`, tried in order; the first digest failure
    /// is thrown.
    bool matches_any(const std::vector<std::string>& expected, const std::filesystem::path& folder);

private:
    using Outcome = std::variant<std::string, ServiceError>;
    using Memo = std::map<std::filesystem::path, Outcome>;

    static const std::string& remembered(Memo& memo, const Hasher& hasher, const std::filesystem::path& folder);

    Hasher current_hasher_;
    Hasher legacy_hasher_;
    Memo current_;
    Memo legacy_;
};

}  // namespace plumewise::core
