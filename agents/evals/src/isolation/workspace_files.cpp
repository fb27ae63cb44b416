#include "plumewise/agents/evals/isolation/workspace_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/isolation/run_material.hpp"
#include "plumewise/agents/evals/isolation/unified_diff.hpp"
#include "plumewise/foundation/files/copy_file_contents.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::isolation {

namespace files = foundation::files;

namespace {

namespace fs = std::filesystem;

// A link is the link's own signature, as the copy takes it.
std::optional<files::StatSignature> signature_of(const fs::path& path) {
    return files::stat_signature_at(AT_FDCWD, path.c_str());
}

constexpr std::size_t kChunk = 65'536;

// FNV-1a: files are only compared within one run, so any stable 64-bit hash serves.
class ContentHash {
public:
    void add(std::string_view bytes) {
        for (const char byte : bytes) {
            value_ ^= static_cast<unsigned char>(byte);
            value_ *= 0x100000001b3ULL;
        }
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

[[noreturn]] void fail_reading(const fs::path& path) {
    throw fs::filesystem_error("cannot read file", path, std::error_code(errno, std::generic_category()));
}

// Text when it is UTF-8 without NUL, else its size and hash.
FileFingerprint fingerprint_bytes(std::string text) {
    if (text.find('\0') == std::string::npos && foundation::text::is_valid_utf8(text)) return TextContent{std::move(text)};
    ContentHash hash;
    hash.add(text);
    return OpaqueContent{.size = text.size(), .hash = hash.value()};
}

[[noreturn]] void fail_copying(const fs::path& from, const fs::path& to, int error) {
    throw fs::filesystem_error("cannot copy file", from, to, std::error_code(error, std::generic_category()));
}

OpaqueContent hash_stream(std::ifstream& in, const fs::path& path, std::uintmax_t size) {
    ContentHash hash;
    std::string chunk(kChunk, '\0');
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        hash.add(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) fail_reading(path);
    return {.size = size, .hash = hash.value()};
}

std::string section(const std::string& path, const FileFingerprint* before, const FileFingerprint* after) {
    const std::string a = "a/" + path;
    const std::string b = "b/" + path;
    const auto* before_text = before ? std::get_if<TextContent>(before) : nullptr;
    const auto* after_text = after ? std::get_if<TextContent>(after) : nullptr;
    if (before == nullptr) {
        return after_text ? unified_diff("", after_text->text, "/dev/null", b) : "Binary files /dev/null and " + b + " differ\n";
    }
    if (after == nullptr) {
        return before_text ? unified_diff(before_text->text, "", a, "/dev/null") : "Binary files " + a + " and /dev/null differ\n";
    }
    if (before_text && after_text) return unified_diff(before_text->text, after_text->text, a, b);
    return "Binary files " + a + " and " + b + " differ\n";
}

void snapshot_into(const fs::path& folder, const std::string& prefix, std::vector<SnapshotEntry>& entries) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const fs::file_type type = entry.symlink_status().type();
        if (type == fs::file_type::symlink) continue;
        const std::string relative = prefix + foundation::text::to_utf8_lossy(entry.path().filename().string());
        if (type == fs::file_type::directory) {
            snapshot_into(entry.path(), relative + "/", entries);
        } else {
            entries.push_back({.relative = relative, .absolute = entry.path()});
        }
    }
}

bool is_left_out(const fs::path& path, std::span<const fs::path> left_out) {
    if (left_out.empty()) return false;
    std::error_code error;
    // A link that leads nowhere is no left-out file; copying it fails as it always did.
    const fs::path canonical = fs::canonical(path, error);
    return !error && std::ranges::find(left_out, canonical) != left_out.end();
}

// An output folder of earlier eval runs, whatever it was called.
bool holds_eval_runs(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored) && artifacts::is_eval_run_folder(it->path())) return true;
    }
    return false;
}

// Reads the open file `fd` to its end; `expected` bytes leave room for the read that finds the end.
std::string read_to_end(int fd, std::uintmax_t expected, const fs::path& from, const fs::path& to) {
    std::string bytes(static_cast<std::size_t>(expected) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(2 * bytes.size());
        const ssize_t read = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (read == 0) break;
        if (read < 0) {
            if (errno == EINTR) continue;
            fail_copying(from, to, errno);
        }
        got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}

void write_or_fail(int fd, std::string_view bytes, const fs::path& from, const fs::path& to) {
    if (const std::error_code error = files::write_all(fd, bytes)) fail_copying(from, to, error.value());
}

// Copies the bytes of `in` to `out` and fingerprints them as they pass, as fingerprint_file would.
FileFingerprint copy_bytes(int in, int out, std::uintmax_t expected, const fs::path& from, const fs::path& to) {
    if (expected <= kTextFingerprintLimit) {
        std::string bytes = read_to_end(in, expected, from, to);
        write_or_fail(out, bytes, from, to);
        if (bytes.size() <= kTextFingerprintLimit) return fingerprint_bytes(std::move(bytes));
        ContentHash hash;
        hash.add(bytes);
        return OpaqueContent{.size = bytes.size(), .hash = hash.value()};
    }
    ContentHash hash;
    std::uintmax_t total = 0;
    std::string chunk(kChunk, '\0');
    for (;;) {
        const ssize_t read = ::read(in, chunk.data(), chunk.size());
        if (read == 0) break;
        if (read < 0) {
            if (errno == EINTR) continue;
            fail_copying(from, to, errno);
        }
        const std::string_view bytes(chunk.data(), static_cast<std::size_t>(read));
        hash.add(bytes);
        write_or_fail(out, bytes, from, to);
        total += bytes.size();
    }
    return OpaqueContent{.size = total, .hash = hash.value()};
}

// Copies a regular file to a name not yet taken, reading it once, and records the copy. False,
// with nothing written, for anything else (a link to a folder, a name taken), which the library's
// copy then takes with its own refusals.
bool copy_and_fingerprint(const fs::path& from, const fs::path& to, CopiedFiles& copied) {
    const files::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!in || ::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const mode_t permissions = status.st_mode & 07777;
    files::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions));
    if (!out) return false;
    // As the library's copy does: the source's permissions whatever the umask.
    if (::fchmod(out.get(), permissions) != 0) fail_copying(from, to, errno);
    FileFingerprint fingerprint = copy_bytes(in.get(), out.get(), static_cast<std::uintmax_t>(status.st_size), from, to);
    const std::optional<files::StatSignature> signature = files::stat_signature_of(out.get());
    if (!out.close()) fail_copying(from, to, errno);
    if (signature) copied.insert_or_assign(to.native(), CopiedFile{.fingerprint = std::move(fingerprint), .signature = *signature});
    return true;
}

}  // namespace

FileFingerprint fingerprint_file(const fs::path& path) {
    const std::uintmax_t size = fs::file_size(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) fail_reading(path);
    if (size > kTextFingerprintLimit) return hash_stream(in, path, size);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) fail_reading(path);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return fingerprint_bytes(std::move(text));
}

std::vector<SnapshotEntry> take_workspace_snapshot(const fs::path& root) {
    std::vector<SnapshotEntry> entries;
    snapshot_into(root, "", entries);
    std::ranges::sort(entries, {}, &SnapshotEntry::relative);
    return entries;
}

SeededWorkspace fingerprint_workspace(const fs::path& root, CopiedFiles copied, std::optional<std::int64_t> moment) {
    // Taken before any signature, so that a file written after its signature is racy.
    const std::int64_t taken = moment.value_or(files::signature_clock_now());
    SeededWorkspace seeded;
    for (const SnapshotEntry& entry : take_workspace_snapshot(root)) {
        // The signature before the bytes: a write after it changes it, or leaves the file racy.
        const std::optional<files::StatSignature> signature = signature_of(entry.absolute);
        const auto copy = copied.find(entry.absolute.native());
        FileFingerprint fingerprint = copy != copied.end() && signature == copy->second.signature
                                          ? std::move(copy->second.fingerprint)
                                          : fingerprint_file(entry.absolute);
        const bool trusted = signature && !files::is_racy(*signature, taken);
        seeded.emplace_hint(seeded.end(), entry.relative,
                            SeededFile{.fingerprint = std::move(fingerprint), .signature = trusted ? signature : std::nullopt});
    }
    return seeded;
}

std::string diff_workspace(const SeededWorkspace& seeded, const fs::path& root) {
    std::string diff;
    const auto add = [&diff](const std::string& path, const FileFingerprint* before, const FileFingerprint* after) {
        if (diff.size() >= kWorkspaceDiffCap) {
            diff += "Omitted past size cap: " + path + "\n";
            return;
        }
        diff += section(path, before, after);
    };
    // Both sides in byte order of their paths, walked side by side.
    auto seed = seeded.begin();
    const std::string* previous = nullptr;
    for (const SnapshotEntry& entry : take_workspace_snapshot(root)) {
        if (previous != nullptr && *previous == entry.relative) continue;  // two names shown alike: the first counts
        previous = &entry.relative;
        for (; seed != seeded.end() && seed->first < entry.relative; ++seed) add(seed->first, &seed->second.fingerprint, nullptr);
        const SeededFile* before = nullptr;
        if (seed != seeded.end() && seed->first == entry.relative) before = &(seed++)->second;
        if (before != nullptr && before->signature && signature_of(entry.absolute) == before->signature) continue;
        const FileFingerprint now = fingerprint_file(entry.absolute);
        if (before != nullptr && before->fingerprint == now) continue;
        add(entry.relative, before != nullptr ? &before->fingerprint : nullptr, &now);
    }
    for (; seed != seeded.end(); ++seed) add(seed->first, &seed->second.fingerprint, nullptr);
    return diff;
}

namespace {

/// Copies the entries of `source` into the existing `destination`, leaving out run folders,
/// scorecards and the temporaries of a run's records.
void copy_entries(const fs::path& source, const fs::path& destination, std::span<const std::string> excluded,
                  std::span<const fs::path> left_out, CopiedFiles* copied) {
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        if (std::ranges::find(excluded, name) != excluded.end() || is_left_out(entry.path(), left_out)) continue;
        const fs::path target = destination / entry.path().filename();
        if (entry.symlink_status().type() == fs::file_type::directory) {
            if (artifacts::is_eval_run_folder(entry.path()) || holds_eval_runs(entry.path()) ||
                is_run_folder(entry.path())) {
                continue;
            }
            fs::create_directories(target);
            copy_entries(entry.path(), target, {}, left_out, copied);
            // A folder the leave-outs emptied is none of the skill's.
            if (fs::is_empty(target) && !fs::is_empty(entry.path())) fs::remove(target);
            continue;
        }
        if (classify_file(entry.path()) != FileKind::SkillFile) continue;
        if (copied == nullptr || !copy_and_fingerprint(entry.path(), target, *copied)) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace

void copy_dir_tree(const fs::path& source, const fs::path& destination, std::span<const std::string> excluded,
                   std::span<const fs::path> left_out, CopiedFiles* copied) {
    copy_entries(source, destination, excluded, left_out, copied);
}

}  // namespace plumewise::agents::evals::isolation
