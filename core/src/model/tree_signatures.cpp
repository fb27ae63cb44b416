#include "plumewise/core/model/tree_signatures.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/runtime/parallel_indices.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/folder_entries.hpp"
#include "plumewise/foundation/files/random_name.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/foundation/text/counted_text.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;
using foundation::files::StatSignature;
using foundation::files::UniqueFd;

namespace {

constexpr std::string_view kLogTarget = "plumewise_core::model";
constexpr std::string_view kHeader = "plumewise tree signatures 1\n";

// The record is a cache written after a change's journal is gone, so a writer killed while saving
// it leaves its temporary file beside it; the next save removes what earlier saves left.
std::string temp_prefix(const fs::path& record) { return "." + record.filename().string() + ".tmp-"; }

void remove_stale_temps(const fs::path& record) {
    const std::string prefix = temp_prefix(record);
    std::error_code ignored;
    std::vector<fs::path> stale;
    for (const fs::directory_entry& entry : fs::directory_iterator(record.parent_path(), ignored)) {
        if (entry.path().filename().string().starts_with(prefix)) stale.push_back(entry.path());
    }
    for (const fs::path& path : stale) fs::remove(path, ignored);
}

// The signature of the open folder `folder_fd` at `relative`, where the taking includes folders.
bool take_folder(const UniqueFd& folder_fd, const std::string& relative, FolderSignatures folders, TreeSignatures& taken) {
    if (folders == FolderSignatures::Skip) return true;
    std::optional<StatSignature> signature = foundation::files::stat_signature_of(folder_fd.get());
    if (!signature) return false;
    taken.folders.emplace_back(relative, *signature);
    return true;
}

// Adds the regular files of the open folder `folder_fd` below `relative`; false at anything a
// digest would refuse, skip or fail on.
bool take_below(const UniqueFd& folder_fd, const std::string& relative, FolderSignatures folders, TreeSignatures& taken) {
    if (!take_folder(folder_fd, relative, folders, taken)) return false;
    std::vector<foundation::files::FolderEntry> entries;
    if (foundation::files::read_folder_entries(folder_fd.get(), entries)) return false;
    for (const foundation::files::FolderEntry& entry : entries) {
        const char* name = entry.name.c_str();
        std::string below = relative.empty() ? entry.name : relative + '/' + entry.name;
        std::optional<StatSignature> signature;
        if (entry.type != DT_DIR) {
            if (entry.type != DT_REG && entry.type != DT_UNKNOWN) return false;
            signature = foundation::files::stat_signature_at(folder_fd.get(), name);
            if (!signature) return false;
        }
        if (!signature || S_ISDIR(signature->mode)) {
            const UniqueFd sub(::openat(folder_fd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub || !take_below(sub, below, folders, taken)) return false;
            continue;
        }
        if (!S_ISREG(signature->mode)) return false;
        taken.files.emplace_back(std::move(below), *signature);
    }
    return true;
}

// take_below over a listing: folders it did not enter are walked now. The folders' signatures
// are taken where the listing holds each listed folder's; `folders` tells whether it did.
bool take_listed(const ListedFolder& listed, const std::string& folder, const std::string& relative,
                 FolderSignatures& folders, TreeSignatures& taken) {
    if (listed.failure) return false;
    if (!listed.signature) folders = FolderSignatures::Skip;
    if (folders == FolderSignatures::Take) taken.folders.emplace_back(relative, *listed.signature);
    for (const ListedEntry& entry : listed.entries) {
        if (entry.failure) return false;
        const std::string full = path_below(folder, entry.name);
        std::string below = relative.empty() ? entry.name : relative + '/' + entry.name;
        if (entry.type == fs::file_type::directory) {
            if (entry.below) {
                if (!take_listed(*entry.below, full, below, folders, taken)) return false;
                continue;
            }
            const UniqueFd sub(::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub || !take_below(sub, below, folders, taken)) return false;
            continue;
        }
        if (entry.type != fs::file_type::regular) return false;
        const std::optional<StatSignature> signature =
            entry.stat ? entry.stat->signature : foundation::files::stat_signature_at(AT_FDCWD, full.c_str());
        if (!signature || !S_ISREG(signature->mode)) return false;
        taken.files.emplace_back(std::move(below), *signature);
    }
    return true;
}

// The record's text: numbers in decimal, every name preceded by its length, so that no name
// can be mistaken for the text around it.
void put_text(std::string& out, std::string_view key, std::string_view text) {
    out += key;
    out += ' ';
    foundation::text::append_counted_text(out, text);
}

using RecordReader = foundation::text::CountedTextReader;

bool keyed_text(RecordReader& reader, std::string_view key, std::string& value) {
    return reader.literal(key) && reader.literal(" ") && reader.text(value);
}

bool read_signature(RecordReader& reader, std::string& relative, StatSignature& signature) {
    return reader.number(signature.size, ' ') && reader.number(signature.mtime_ns, ' ') &&
           reader.number(signature.ctime_ns, ' ') && reader.number(signature.inode, ' ') &&
           reader.number(signature.device, ' ') && reader.number(signature.mode, ' ') && reader.text(relative);
}

bool by_path(const std::pair<std::string, StatSignature>& a, const std::pair<std::string, StatSignature>& b) {
    return a.first < b.first;
}

// `count` signatures, which must come in the order of their paths.
bool read_signatures(RecordReader& reader, std::size_t count, PathSignatures& signatures) {
    // A count no larger than what is left, so that a corrupt one reserves nothing huge.
    signatures.reserve(std::min(count, reader.rest_size()));
    for (std::size_t index = 0; index < count; ++index) {
        std::pair<std::string, StatSignature> file;
        if (!read_signature(reader, file.first, file.second)) return false;
        signatures.push_back(std::move(file));
    }
    return std::is_sorted(signatures.begin(), signatures.end(), by_path);
}

void put_signatures(std::string& out, const PathSignatures& signatures) {
    for (const auto& [relative, signature] : signatures) {
        out += std::to_string(signature.size) + ' ' + std::to_string(signature.mtime_ns) + ' ' +
               std::to_string(signature.ctime_ns) + ' ' + std::to_string(signature.inode) + ' ' +
               std::to_string(signature.device) + ' ' + std::to_string(signature.mode) + ' ';
        foundation::text::append_counted_text(out, relative);
    }
}

bool read_entry(RecordReader& reader, std::string& folder, SignedDigest& entry) {
    std::size_t count = 0;
    if (!keyed_text(reader, "folder", folder) || !keyed_text(reader, "digest", entry.digest) ||
        !reader.literal("taken ") || !reader.number(entry.signatures.taken_at_ns, '\n') || !reader.literal("files ") ||
        !reader.number(count, '\n')) {
        return false;
    }
    if (!read_signatures(reader, count, entry.signatures.files)) return false;
    // Records written before folders were signed have none.
    if (!reader.literal("folders ")) return true;
    return reader.number(count, '\n') && count > 0 && read_signatures(reader, count, entry.signatures.folders);
}

using RecordEntries = std::map<std::string, SignedDigest, std::less<>>;

// The entries of `piece`, which must hold whole entries only, the last one followed by the
// record's end where `last`; none otherwise. A folder recorded twice keeps its last entry.
std::optional<RecordEntries> read_entries(std::string_view piece, bool last) {
    RecordReader reader(piece);
    RecordEntries entries;
    while (last ? !reader.literal("end\n") : !reader.at_end()) {
        std::string folder;
        SignedDigest entry;
        if (!read_entry(reader, folder, entry)) return std::nullopt;
        entries.insert_or_assign(entries.end(), std::move(folder), std::move(entry));
    }
    if (!reader.at_end()) return std::nullopt;
    return entries;
}

// A large record is read in pieces side by side: each piece begins where an entry seems to begin,
// and only a piece that reads whole, up to where the next one begins, confirms that guess.
constexpr std::size_t kPieceSize = 64 * 1024;

std::vector<std::string_view> record_pieces(std::string_view body) {
    const std::size_t wanted = std::min(body.size() / kPieceSize, runtime::parallel_helper_count()) + 1;
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    for (std::size_t index = 1; index < wanted; ++index) {
        const std::size_t start = body.find("\nfolder ", std::max(begin, body.size() / wanted * index));
        if (start == std::string_view::npos) break;
        pieces.push_back(body.substr(begin, start + 1 - begin));
        begin = start + 1;
    }
    pieces.push_back(body.substr(begin));
    return pieces;
}

}  // namespace

std::optional<TreeSignatures> take_tree_signatures(const fs::path& root, FolderSignatures folders) {
    TreeSignatures taken{.taken_at_ns = foundation::files::signature_clock_now()};
    const UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder || !take_below(folder, "", folders, taken)) return std::nullopt;
    sort_by_path(taken);
    return taken;
}

std::optional<TreeSignatures> take_tree_signatures(const fs::path& root, const ListedFolder& listing) {
    // The stats the listing took are as racy as the moment it began.
    TreeSignatures taken{.taken_at_ns = listing.taken_at_ns != 0 ? listing.taken_at_ns : foundation::files::signature_clock_now()};
    FolderSignatures folders = FolderSignatures::Take;
    if (!take_listed(listing, root.native(), "", folders, taken)) return std::nullopt;
    // Some folders' signatures but not all would vouch for what no one looked at.
    if (folders == FolderSignatures::Skip) taken.folders.clear();
    sort_by_path(taken);
    return taken;
}

void sort_by_path(TreeSignatures& signatures) {
    std::sort(signatures.files.begin(), signatures.files.end(), by_path);
    std::sort(signatures.folders.begin(), signatures.folders.end(), by_path);
}

const StatSignature* find_file(const TreeSignatures& signatures, std::string_view relative) {
    const auto found = std::lower_bound(signatures.files.begin(), signatures.files.end(), relative,
                                        [](const auto& file, std::string_view wanted) { return file.first < wanted; });
    return found != signatures.files.end() && found->first == relative ? &found->second : nullptr;
}

bool same_files(const TreeSignatures& earlier, const TreeSignatures& later) { return earlier.files == later.files; }

bool any_racy(const SignedDigest& recorded) {
    const auto racy = [&](const auto& entry) {
        return foundation::files::is_racy(entry.second, recorded.signatures.taken_at_ns);
    };
    const TreeSignatures& signatures = recorded.signatures;
    return std::any_of(signatures.files.begin(), signatures.files.end(), racy) ||
           std::any_of(signatures.folders.begin(), signatures.folders.end(), racy);
}

bool still_holds(const SignedDigest& recorded, const TreeSignatures& now) {
    return same_files(recorded.signatures, now) && !any_racy(recorded);
}

bool still_holds_by_stat(const SignedDigest& recorded, const fs::path& root) {
    const TreeSignatures& signatures = recorded.signatures;
    // The top folder sorts first; a record without it never saw the tree's own entries.
    if (signatures.folders.empty() || !signatures.folders.front().first.empty() || any_racy(recorded)) return false;
    const auto unchanged = [&](const std::pair<std::string, StatSignature>& entry) {
        const std::string path = entry.first.empty() ? root.native() : path_below(root.native(), entry.first);
        return foundation::files::stat_signature_at(AT_FDCWD, path.c_str()) == entry.second;
    };
    return std::all_of(signatures.folders.begin(), signatures.folders.end(), unchanged) &&
           std::all_of(signatures.files.begin(), signatures.files.end(), unchanged);
}

std::string signature_record_text(const std::map<std::string, SignedDigest, std::less<>>& entries) {
    std::string out(kHeader);
    for (const auto& [folder, entry] : entries) {
        put_text(out, "folder", folder);
        put_text(out, "digest", entry.digest);
        out += "taken " + std::to_string(entry.signatures.taken_at_ns) + "\nfiles " +
               std::to_string(entry.signatures.files.size()) + '\n';
        put_signatures(out, entry.signatures.files);
        if (entry.signatures.folders.empty()) continue;
        out += "folders " + std::to_string(entry.signatures.folders.size()) + '\n';
        put_signatures(out, entry.signatures.folders);
    }
    out += "end\n";
    return out;
}

std::optional<std::map<std::string, SignedDigest, std::less<>>> parse_signature_record(std::string_view text) {
    RecordReader header(text);
    if (!header.literal(kHeader)) return std::nullopt;
    const std::string_view body = text.substr(kHeader.size());
    const std::vector<std::string_view> pieces = record_pieces(body);
    std::vector<std::optional<RecordEntries>> parsed(pieces.size());
    const std::size_t helpers = pieces.size() > 1 ? runtime::parallel_helper_count() : 0;
    runtime::run_indices_in_parallel(pieces.size(), helpers, [&](std::size_t index) {
        parsed[index] = read_entries(pieces[index], index + 1 == pieces.size());
    });
    // A piece that did not read whole began inside a name: the record is read again in one piece,
    // which decides.
    const bool whole = std::all_of(parsed.begin(), parsed.end(), [](const auto& piece) { return piece.has_value(); });
    if (!whole && pieces.size() > 1) parsed = {read_entries(body, true)};
    if (!parsed.back()) return std::nullopt;
    RecordEntries entries = std::move(*parsed.back());
    // The pieces' entries joined without copying them, the later piece's kept where two name one folder.
    for (auto piece = parsed.rbegin() + 1; piece != parsed.rend(); ++piece) entries.merge(**piece);
    return entries;
}

SignatureRecord::SignatureRecord(fs::path file)
    : file_(std::move(file)),
      read_at_ns_(foundation::files::signature_clock_now()),
      read_as_(foundation::files::stat_signature_at(AT_FDCWD, file_.c_str())) {
    try {
        const std::optional<std::string> text = foundation::files::read_regular_file_if_exists(file_);
        if (!text) return;
        if (auto parsed = parse_signature_record(*text)) entries_ = std::move(*parsed);
    } catch (const std::exception&) {
        // Unreadable: as if there were none.
    }
}

bool SignatureRecord::unchanged_since_read() const {
    const std::optional<StatSignature> now = foundation::files::stat_signature_at(AT_FDCWD, file_.c_str());
    if (!read_as_ || !now) return !read_as_ && !now;
    // A link's own signature says nothing of the file it leads to.
    return *now == *read_as_ && S_ISREG(now->mode) && !foundation::files::is_racy(*read_as_, read_at_ns_);
}

std::optional<SignedDigest> SignatureRecord::find(std::string_view folder) const {
    std::optional<SignedDigest> found;
    read(folder, [&](const SignedDigest& entry) { found = entry; });
    return found;
}

bool SignatureRecord::read(std::string_view folder, const std::function<void(const SignedDigest&)>& use) const {
    const std::shared_lock lock(mutex_);
    const auto found = entries_.find(folder);
    if (found == entries_.end()) return false;
    use(found->second);
    return true;
}

void SignatureRecord::put(std::string folder, SignedDigest digest) {
    const std::lock_guard lock(mutex_);
    if (const auto written = written_.find(folder); written != written_.end()) written_.erase(written);
    entries_.insert_or_assign(std::move(folder), std::move(digest));
    changed_ = true;
}

void SignatureRecord::put_written(std::string folder, SignedDigest digest) {
    // Taken at the epoch until the save: every signature racy, so nothing trusts it before then.
    digest.signatures.taken_at_ns = 0;
    const std::lock_guard lock(mutex_);
    written_.insert(folder);
    entries_.insert_or_assign(std::move(folder), std::move(digest));
    changed_ = true;
}

void SignatureRecord::erase(std::string_view folder) {
    const std::lock_guard lock(mutex_);
    if (const auto written = written_.find(folder); written != written_.end()) written_.erase(written);
    const auto found = entries_.find(folder);
    if (found == entries_.end()) return;
    entries_.erase(found);
    changed_ = true;
}

void SignatureRecord::save_if_changed() {
    const std::lock_guard lock(mutex_);
    if (!changed_) return;
    const std::int64_t saved_at_ns = foundation::files::signature_clock_now();
    for (const std::string& folder : written_) entries_.find(folder)->second.signatures.taken_at_ns = saved_at_ns;
    written_.clear();
    try {
        fs::create_directories(file_.parent_path());
        remove_stale_temps(file_);
        foundation::files::AtomicFile file(file_, foundation::files::random_temp_names(temp_prefix(file_)), 100);
        file.write(signature_record_text(entries_));
        file.commit(foundation::files::AtomicFile::Flush::Skip);
        changed_ = false;
    } catch (const std::exception& error) {
        logging::debug(kLogTarget, "failed to write signature record {}: {}", file_.string(), error.what());
    }
}

std::string signed_digest(SignatureRecord& record, const fs::path& folder, const std::function<std::string()>& compute) {
    // A record that holds by its folders' and files' stats needs no listing of the folder.
    std::optional<std::string> held;
    record.read(folder.native(), [&](const SignedDigest& recorded) {
        if (still_holds_by_stat(recorded, folder)) held = recorded.digest;
    });
    if (held) return std::move(*held);
    // Taken with the folders', so that the record lets the next check go by stats alone.
    return signed_digest(record, folder, take_tree_signatures(folder, FolderSignatures::Take), compute);
}

std::string signed_digest(SignatureRecord& record, const fs::path& folder, std::optional<TreeSignatures> now,
                          const std::function<std::string()>& compute) {
    if (now) {
        std::optional<std::string> held;
        bool folders_known = true;
        record.read(folder.native(), [&](const SignedDigest& recorded) {
            if (!still_holds(recorded, *now)) return;
            held = recorded.digest;
            folders_known = now->folders.empty() || recorded.signatures.folders == now->folders;
        });
        if (held) {
            // Its folders' signatures, where the record lacks them, let the next check go by stats alone.
            if (!folders_known) record.put(folder.native(), SignedDigest{*held, std::move(*now)});
            return std::move(*held);
        }
    }
    std::string digest = compute();
    if (now) record.put(folder.native(), SignedDigest{digest, std::move(*now)});
    return digest;
}

}  // namespace plumewise::core::model
