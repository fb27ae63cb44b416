#pragma once

// Digests trusted while the files they were computed from keep their stat signatures: a folder
// hashed before is read again only when one of its files was written since (or was written so
// close to the moment its signature was taken that a later write could leave the signature as it
// was), or when its set of files changed. A record that is missing, unreadable, corrupt or another
// folder's only means hashing as if there were none, and writing a new one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <shared_mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/core/model/folder_listing.hpp"
#include "plumewise/foundation/files/stat_signature.hpp"

namespace plumewise::core::model {

using PathSignatures = std::vector<std::pair<std::string, foundation::files::StatSignature>>;

/// The signatures of every regular file below a folder, sorted by path below it ('/'-joined).
struct TreeSignatures {
    /// foundation::files::signature_clock_now just before the first signature was taken.
    std::int64_t taken_at_ns = 0;
    PathSignatures files;
    /// Where taken, the signatures of the folders too, the top one as "": a folder's times move
    /// whenever an entry is added to it, removed or renamed, so unchanged folders mean the same
    /// set of files without listing any folder again. Empty where not taken.
    PathSignatures folders;
};

/// Whether a taking includes the folders' signatures.
enum class FolderSignatures { Skip, Take };

/// The signatures of the tree at `root`; none when the tree holds anything but folders and
/// regular files (a link, a pipe) or cannot be walked whole, for the caller to hash it as it
/// always would and meet the refusal there.
std::optional<TreeSignatures> take_tree_signatures(const std::filesystem::path& root,
                                                   FolderSignatures folders = FolderSignatures::Skip);
/// The same from `listing`, the folder's listing taken moments before by the same run (the skill
/// scan's), so that only the files it holds no stat of are looked at again; with the folders'
/// signatures where the listing holds every listed folder's.
std::optional<TreeSignatures> take_tree_signatures(const std::filesystem::path& root, const ListedFolder& listing);

/// Puts the files of a taking made in another order in the order of their paths.
void sort_by_path(TreeSignatures& signatures);

/// The signature of the file at `relative` ('/'-joined) in a taking; none when it holds no such file.
const foundation::files::StatSignature* find_file(const TreeSignatures& signatures, std::string_view relative);

/// Whether two takings show the same files with the same signatures.
bool same_files(const TreeSignatures& earlier, const TreeSignatures& later);

/// A digest (or any fingerprint of a folder) with the signatures of the files it was computed from.
struct SignedDigest {
    std::string digest;
    TreeSignatures signatures;
};

/// True when a file or folder of the record was written so close to the moment its signature was taken that
/// a later write may have left the signature as it was.
bool any_racy(const SignedDigest& recorded);

/// True when `now` shows the folder as `recorded` saw it, and none of its files was racy then.
bool still_holds(const SignedDigest& recorded, const TreeSignatures& now);

/// True when the tree at `root` is still the one `recorded` saw, told by one stat of each folder
/// and file it records and no listing: `recorded` must hold its folders' signatures, and none of
/// its folders or files may have been racy then.
bool still_holds_by_stat(const SignedDigest& recorded, const std::filesystem::path& root);

/// A file of signed digests by the path of the folder each describes. Safe to use from several
/// threads at once.
class SignatureRecord {
public:
    /// The record in `file`; empty when the file is missing, unreadable, corrupt or foreign.
    explicit SignatureRecord(std::filesystem::path file);
    SignatureRecord(const SignatureRecord&) = delete;
    SignatureRecord& operator=(const SignatureRecord&) = delete;

    /// Whether the file is still the one this record was read from: its signature unchanged and
    /// not racy when read, or still no file there. A record read ahead of its use checks this
    /// before it is trusted.
    bool unchanged_since_read() const;

    std::optional<SignedDigest> find(std::string_view folder) const;
    /// Calls `use` with the folder's entry in place, without copying it, and returns true; false
    /// when there is none. `use` runs under the record's shared lock: it must not change the record.
    bool read(std::string_view folder, const std::function<void(const SignedDigest&)>& use) const;
    void put(std::string folder, SignedDigest digest);
    /// Records the signatures of a folder this run wrote itself, each taken as its file or folder
    /// was written: they count as taken when the record is saved, as a version control index
    /// counts its entries, so that the next check reads again only what was written within the
    /// last tick before the save (a write by another program within the tick of this run's own
    /// write, after it, goes unseen). Racy until saved.
    void put_written(std::string folder, SignedDigest digest);
    void erase(std::string_view folder);

    /// Writes the record whole when something changed since it was read, replacing the file by a
    /// rename, without flushing it to disk: a record lost in a crash only costs a re-read. A
    /// failure is only logged. Missing parent folders are created.
    void save_if_changed();

private:
    std::filesystem::path file_;
    std::int64_t read_at_ns_ = 0;
    std::optional<foundation::files::StatSignature> read_as_;  ///< none: nothing could be stat'ed
    mutable std::shared_mutex mutex_;  ///< finds share it: a scan looks up every folder side by side
    std::map<std::string, SignedDigest, std::less<>> entries_;
    std::set<std::string, std::less<>> written_;  ///< put_written's folders, stamped at the save
    bool changed_ = false;
};

/// The digest of `folder`: the record's while the folder's signatures still hold it (told by
/// stats alone where the record holds its folders', still_holds_by_stat), else what `compute`
/// returns, recorded with the signatures, its folders' among them, taken just before it ran. A
/// failure of `compute` propagates and records nothing.
std::string signed_digest(SignatureRecord& record, const std::filesystem::path& folder,
                          const std::function<std::string()>& compute);
/// The same with the folder's signatures taken by the caller just now (none: not to be had).
std::string signed_digest(SignatureRecord& record, const std::filesystem::path& folder, std::optional<TreeSignatures> now,
                          const std::function<std::string()>& compute);

/// The record file's text, and its reading (none for a text that is not a whole record of this
/// form): exposed for tests that write corrupt and foreign records.
std::string signature_record_text(const std::map<std::string, SignedDigest, std::less<>>& entries);
std::optional<std::map<std::string, SignedDigest, std::less<>>> parse_signature_record(std::string_view text);

}  // namespace plumewise::core::model
