#include "plumewise/agents/evals/isolation/workspace_files.hpp"

#include <algorithm>
#include <fstream>
#include <set>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/isolation/unified_diff.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::isolation {

namespace {

namespace fs = std::filesystem;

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
    if (text.find('\0') == std::string::npos && foundation::text::is_valid_utf8(text)) return TextContent{std::move(text)};
    ContentHash hash;
    hash.add(text);
    return OpaqueContent{.size = text.size(), .hash = hash.value()};
}

std::vector<SnapshotEntry> take_workspace_snapshot(const fs::path& root) {
    std::vector<SnapshotEntry> entries;
    snapshot_into(root, "", entries);
    std::ranges::sort(entries, {}, &SnapshotEntry::relative);
    return entries;
}

SeededWorkspace fingerprint_workspace(const fs::path& root) {
    SeededWorkspace fingerprints;
    for (const SnapshotEntry& entry : take_workspace_snapshot(root))
        fingerprints.emplace(entry.relative, fingerprint_file(entry.absolute));
    return fingerprints;
}

std::string diff_workspace(const SeededWorkspace& seeded, const fs::path& root) {
    const SeededWorkspace now = fingerprint_workspace(root);
    std::set<std::string> paths;
    for (const auto& [path, fingerprint] : seeded) paths.insert(path);
    for (const auto& [path, fingerprint] : now) paths.insert(path);
    std::string diff;
    for (const std::string& path : paths) {
        const auto before = seeded.find(path);
        const auto after = now.find(path);
        const FileFingerprint* old_print = before == seeded.end() ? nullptr : &before->second;
        const FileFingerprint* new_print = after == now.end() ? nullptr : &after->second;
        if (old_print && new_print && *old_print == *new_print) continue;
        if (diff.size() >= kWorkspaceDiffCap) {
            diff += "Omitted past size cap: " + path + "\n";
            continue;
        }
        diff += section(path, old_print, new_print);
    }
    return diff;
}

void copy_dir_tree(const fs::path& source, const fs::path& destination, std::span<const std::string> excluded,
                   std::span<const fs::path> left_out) {
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        if (std::ranges::find(excluded, name) != excluded.end() || is_left_out(entry.path(), left_out)) continue;
        const fs::path target = destination / entry.path().filename();
        if (entry.symlink_status().type() == fs::file_type::directory) {
            if (artifacts::is_eval_run_folder(entry.path()) || holds_eval_runs(entry.path())) continue;
            fs::create_directories(target);
            copy_dir_tree(entry.path(), target, {}, left_out);
        } else {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace plumewise::agents::evals::isolation
