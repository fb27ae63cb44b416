#pragma once

// Release archives, checksum lists and minisign signatures made by outside programs (tar,
// sha256sum, minisign, python3's tarfile and zipfile) in a scratch folder, so that the program's
// own readers are checked against independent writers. Hostile entries come from python3, since
// GNU tar refuses to write them.

#include <filesystem>
#include <string>
#include <vector>

namespace plumewise::testing {

/// One entry of an archive that python3 writes.
struct ArchiveEntry {
    enum class Type { File, Folder, Symlink, Hardlink };
    std::string name;
    std::string content;  ///< a file's bytes, or the target of a link
    Type type = Type::File;
    unsigned mode = 0755;
};

/// Writes a .tar.gz (or .tgz) archive of `entries` at `archive`, in the given order.
void write_tar_gz(const std::filesystem::path& archive, const std::vector<ArchiveEntry>& entries);
/// Writes a ZIP archive of `entries`; a symbolic link carries its Unix mode bits.
void write_zip(const std::filesystem::path& archive, const std::vector<ArchiveEntry>& entries);
/// Packs the files of `folder` with GNU tar and gzip's fastest level:
/// `tar -I "gzip -1" -cf <archive> -C <folder> <names>`.
void tar_czf(const std::filesystem::path& archive, const std::filesystem::path& folder,
             const std::vector<std::string>& names);
/// Writes `<folder>/SHA256SUMS` as sha256sum prints it for the named files of `folder`.
void write_sha256sums(const std::filesystem::path& folder, const std::vector<std::string>& names);

/// An executable shell script that prints `version_line` for `--version`.
std::string version_script(const std::string& version_line);

/// A minisign key pair made by the minisign program, without a password.
class MinisignKey {
public:
    /// Makes the pair as <folder>/<name>.pub and <folder>/<name>.sec.
    MinisignKey(const std::filesystem::path& folder, const std::string& name);

    /// The whole public key file.
    std::string public_key_file() const;
    /// Its base64 key line.
    std::string public_key_line() const;
    /// Signs `file` into `<file>.minisig` with `trusted_comment`; `legacy` makes the old "Ed" form.
    void sign(const std::filesystem::path& file, const std::string& trusted_comment = "release",
              bool legacy = false) const;

private:
    std::filesystem::path public_key_;
    std::filesystem::path secret_key_;
};

}  // namespace plumewise::testing
