/*
 * Builds archives, checksum lists and signatures by running python3, tar, sha256sum and minisign.
 * Archives described entry by entry go as a JSON job to the embedded Python script, while tar_czf
 * packs files that exist on disk. The tools are started through run_tool, which turns a nonzero
 * exit into an exception carrying the tool's error output.
 */
#include "plumewise/testing/release_archives.hpp"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "plumewise/testing/program_run.hpp"

namespace plumewise::testing {

namespace fs = std::filesystem;

namespace {

// Reads {"kind", "path", "entries": [{name, hex, type, mode}]} on stdin.
constexpr const char* kWriter = R"(
import io, json, sys, tarfile, zipfile
job = json.load(sys.stdin)
entries = job["entries"]
if job["kind"] == "tar":
    with tarfile.open(job["path"], "w:gz") as archive:
        for e in entries:
            info = tarfile.TarInfo(e["name"])
            info.mode = e["mode"]
            data = bytes.fromhex(e["hex"])
            if e["type"] == "file":
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
                continue
            info.type = {"folder": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE}[e["type"]]
            info.linkname = data.decode()
            archive.addfile(info)
else:
    with zipfile.ZipFile(job["path"], "w", zipfile.ZIP_DEFLATED) as archive:
        for e in entries:
            info = zipfile.ZipInfo(e["name"])
            info.create_system = 3
            kind = {"file": 0o100000, "folder": 0o040000, "symlink": 0o120000}[e["type"]]
            info.external_attr = (kind | e["mode"]) << 16
            archive.writestr(info, bytes.fromhex(e["hex"]))
)";

// JSON text must be UTF-8, so arbitrary bytes travel as digits: byte 0xAF becomes "af". Without
// the unsigned cast a negative char would index outside the table.
std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        text += kDigits[static_cast<unsigned char>(c) >> 4];
        text += kDigits[static_cast<unsigned char>(c) & 0x0f];
    }
    return text;
}

// These names are the keys the Python script looks up, so both must change together.
std::string type_name(ArchiveEntry::Type type) {
    switch (type) {
        case ArchiveEntry::Type::File: return "file";
        case ArchiveEntry::Type::Folder: return "folder";
        case ArchiveEntry::Type::Symlink: return "symlink";
        case ArchiveEntry::Type::Hardlink: return "hardlink";
    }
    return "file";
}

ProgramResult run_tool(const std::vector<std::string>& argv, const fs::path& cwd = {}, std::string input = {}) {
    ProgramResult result = run_program(ProgramRun{.argv = argv, .cwd = cwd, .stdin_text = std::move(input)});
    if (result.exit_code != 0) throw std::runtime_error(argv.front() + " failed: " + result.err);
    return result;
}

void write_with_python(const std::string& kind, const fs::path& archive, const std::vector<ArchiveEntry>& entries) {
    nlohmann::json job{{"kind", kind}, {"path", archive.string()}, {"entries", nlohmann::json::array()}};
    for (const ArchiveEntry& entry : entries) {
        job["entries"].push_back(
            {{"name", entry.name}, {"hex", hex(entry.content)}, {"type", type_name(entry.type)}, {"mode", entry.mode}});
    }
    // The script goes in by -c, which leaves stdin free for the job; the entries' content is thus
    // not bound by the limit on argument length.
    run_tool({"python3", "-c", kWriter}, {}, job.dump());
}

}  // namespace

void write_tar_gz(const fs::path& archive, const std::vector<ArchiveEntry>& entries) {
    write_with_python("tar", archive, entries);
}

// Hardlink entries make this throw: the script's zip branch has no kind for them, so Python exits
// with an error.
void write_zip(const fs::path& archive, const std::vector<ArchiveEntry>& entries) {
    write_with_python("zip", archive, entries);
}

void tar_czf(const fs::path& archive, const fs::path& folder, const std::vector<std::string>& names) {
    // The fastest gzip level: the tests pack a sanitizer build of some hundred megabytes.
    std::vector<std::string> argv = {"tar", "-I", "gzip -1", "-cf", archive.string(), "-C", folder.string()};
    // These follow -C, so tar looks them up in `folder` and stores them without its path.
    argv.insert(argv.end(), names.begin(), names.end());
    run_tool(argv);
}

void write_sha256sums(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<std::string> argv = {"sha256sum"};
    argv.insert(argv.end(), names.begin(), names.end());
    // Run inside `folder`, so that the list holds the names as given and can be checked from
    // there.
    const ProgramResult result = run_tool(argv, folder);
    std::ofstream(folder / "SHA256SUMS", std::ios::binary) << result.out;
}

// The line lands between single quotes in the shell script, so it must not contain one. Other
// arguments print nothing and exit with 0.
std::string version_script(const std::string& version_line) {
    return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo '" + version_line + "'; fi\n";
}

MinisignKey::MinisignKey(const fs::path& folder, const std::string& name)
    : public_key_(folder / (name + ".pub")), secret_key_(folder / (name + ".sec")) {
    // -W creates the key without a password, so neither this nor sign waits at a prompt.
    run_tool({"minisign", "-G", "-W", "-p", public_key_.string(), "-s", secret_key_.string()});
}

std::string MinisignKey::public_key_file() const { return read_file(public_key_); }

std::string MinisignKey::public_key_line() const {
    const std::string text = public_key_file();
    // The key is the second line, after a comment. In "c\nKEY\n" the newlines are at 1 and 5, so
    // start is 2 and the length 3. Without a final newline substr takes the rest.
    const std::size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// minisign puts the signature beside the file, under its name with ".minisig" added.
void MinisignKey::sign(const fs::path& file, const std::string& trusted_comment, bool legacy) const {
    std::vector<std::string> argv = {"minisign", "-S", "-s", secret_key_.string(), "-m", file.string(),
                                     "-t", trusted_comment};
    if (legacy) argv.push_back("-l");
    run_tool(argv);
}

}  // namespace plumewise::testing
