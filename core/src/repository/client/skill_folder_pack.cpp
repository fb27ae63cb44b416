// Finding one skill version's folder in a tree, and packing a folder into an in-memory ZIP.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/manifest/skill_identity.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/repository/client/marketplace_repository_client.hpp"
#include "plumewise/core/storage/skill_dir_walk.hpp"

namespace plumewise::core::repository {

namespace fs = std::filesystem;

namespace {

// Low byte first, as ZIP requires: 0x031e is written as 1E 03. Bits above the sixteenth are
// dropped without an error, so the range is the caller's concern.
void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04, which begin with "PK".
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// Stored entries in the classic format: what a skill folder needs, readable by every unzip.
class ZipWriter {
public:
    // Writes each file in two places: a local header with the name and data goes to archive_, and
    // a directory record pointing back at it goes to central_. finish then joins the two.
    void add(const std::string& name, const std::string& data) {
        // Sizes and offsets have 32 bits and the name length 16. The value 0xffffffff is refused
        // too, since ZIP64 uses it as a marker. The check precedes every write, so a refused file
        // leaves the writer as it was.
        if (data.size() >= 0xffffffffu || archive_.size() >= 0xffffffffu || name.size() > 0xffff) {
            throw client_failure("cannot archive '" + name + "': too large for a ZIP archive");
        }
        const auto crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        // Taken before the header is appended, because the directory record must point at the
        // start of the local header.
        const auto offset = static_cast<std::uint32_t>(archive_.size());
        const auto size = static_cast<std::uint32_t>(data.size());
        put32(archive_, 0x04034b50);
        header_fields(archive_, crc, size, name);
        archive_ += name;
        archive_ += data;
        put32(central_, 0x02014b50);
        put16(central_, 0x031e);  // made by Unix, version 3.0
        header_fields(central_, crc, size, name);
        put16(central_, 0);  // comment length
        put16(central_, 0);  // disk
        put16(central_, 0);  // internal attributes
        // The upper half holds the Unix mode: a regular file with permissions 644. Each entry gets
        // this mode, whatever the file on disk has.
        put32(central_, 0100644u << 16);
        put32(central_, offset);
        central_ += name;
        ++count_;
    }

    // Uses up the writer, hence the && qualifier. The directory's offset must be read before it is
    // appended. With no files the result is the 22-byte end record alone, still a valid empty
    // archive.
    std::string finish() && {
        const auto offset = static_cast<std::uint32_t>(archive_.size());
        const auto size = static_cast<std::uint32_t>(central_.size());
        archive_ += central_;
        put32(archive_, 0x06054b50);
        put16(archive_, 0);
        put16(archive_, 0);
        // The format wants the count for this disk and for the whole archive; with a single disk
        // they are equal.
        put16(archive_, count_);
        put16(archive_, count_);
        put32(archive_, size);
        put32(archive_, offset);
        put16(archive_, 0);
        return std::move(archive_);
    }

private:
    // Holds the fields that the local header and the directory record have in common, in the order
    // that both need.
    static void header_fields(std::string& out, std::uint32_t crc, std::uint32_t size, const std::string& name) {
        put16(out, 20);      // version needed
        put16(out, 0x0800);  // names are UTF-8
        put16(out, 0);       // stored
        // The fixed time and date, together with the sorted file order in pack_skill_folder, make
        // equal files give equal archive bytes.
        put16(out, 0);       // time
        put16(out, 0x21);    // date 1980-01-01
        put32(out, crc);
        // Compressed size, then original size: the same number, as entries are stored without
        // compression.
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, 0);  // extra length
    }

    std::string archive_;
    // Kept apart until finish, because the directory has to follow the last file's data.
    std::string central_;
    std::uint32_t count_ = 0;
};

}  // namespace

namespace {

// Paths are shown relative to the root and sorted, so the message does not depend on the order of
// the search.
std::string joined_folders(const std::vector<fs::path>& folders, const fs::path& root) {
    std::vector<std::string> names;
    for (const fs::path& folder : folders) names.push_back(folder.lexically_relative(root).generic_string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

// Matches the whole path or its last part. The added slash matters: id "pdf" matches "pdf" and
// "tools/pdf" but not "tools/mypdf". The first match is returned.
std::optional<sources::LeftOutSkillFolder> left_out_folder_named(const std::vector<sources::LeftOutSkillFolder>& left_out,
                                                                 std::string_view id) {
    for (const sources::LeftOutSkillFolder& folder : left_out) {
        if (folder.path == id || folder.path.ends_with("/" + std::string(id))) return folder;
    }
    return std::nullopt;
}

std::string unreadable_skill_text(const sources::LeftOutSkillFolder& folder) {
    // A skill at the root itself has the path "." or an empty one and is shown as plain SKILL.md,
    // without a folder before it.
    return "cannot read " + (folder.path.empty() || folder.path == "." ? "" : folder.path + "/") + "SKILL.md: " + folder.reason;
}

// Identity comes from the loaded skill, not from the folder's name. The search runs to its end
// even after a match, since a second folder with the same id and version is an error.
fs::path find_skill_folder(const fs::path& root, std::string_view id, std::string_view version) {
    std::vector<fs::path> matches;
    std::vector<sources::LeftOutSkillFolder> unreadable;
    std::error_code error;
    for (const fs::path& folder :
         storage::find_skill_folders(root, storage::SearchStart::HoldsSkills, storage::is_named_skill_file, error)) {
        std::error_code kind_error;
        // Looks at the entry itself without following a link. If the status cannot be read, the
        // file does not count as regular and the folder is skipped.
        const fs::file_status file = fs::symlink_status(folder / model::kSkillFileName, kind_error);
        if (!fs::is_regular_file(file)) continue;  // a linked SKILL.md is never packed
        try {
            const manifest::SkillIdentity identity = manifest::load_skill_identity(folder);
            if (identity.id.str() == id && identity.version == version) matches.push_back(folder);
        } catch (const ServiceError& failure) {
            // One unreadable skill must not block the others, so its reason is kept and used only
            // if nothing matches.
            unreadable.push_back({folder.lexically_relative(root).generic_string(), failure.what()});
        }
    }
    // Comes before the matches are judged: after a search that broke off, a single match would not
    // prove that it is the only one.
    if (error) throw client_failure(error.message());
    const std::string label = std::string(id) + "@" + std::string(version);
    if (matches.size() > 1) {
        throw client_failure("repository contains multiple source folders for '" + label + "': " +
                             joined_folders(matches, root));
    }
    if (!matches.empty()) return matches.front();
    // A folder named after the id is probably the one wanted, so its reading error tells the user
    // more than "not found".
    if (const std::optional<sources::LeftOutSkillFolder> own = left_out_folder_named(unreadable, id)) {
        throw client_failure(unreadable_skill_text(*own));
    }
    throw client_failure("skill '" + label + "' was listed but its exact source folder was not found");
}

std::string pack_skill_folder(const fs::path& folder, std::string_view id) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    // A failed step sets error and ends the loop; the check after the loop then throws, so a
    // half-walked folder is never packed.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code kind_error;
        // Tested before is_regular_file, which follows links and would accept a link to a file
        // outside the folder.
        if (walk->is_symlink(kind_error)) {
            throw client_failure("marketplace skill '" + std::string(id) + "' contains a symbolic link");
        }
        if (walk->is_regular_file(kind_error)) files.push_back(walk->path());
    }
    if (error) throw client_failure(error.message());
    // Directory iteration has no defined order.
    std::sort(files.begin(), files.end());
    ZipWriter writer;
    for (const fs::path& file : files) {
        const fs::path relative = file.lexically_relative(folder);
        // Entry names must stay inside the folder; an empty relative path or one that starts with
        // ".." is refused.
        if (relative.empty() || *relative.begin() == "..") {
            throw client_failure("cannot archive '" + std::string(id) + "': " + file.string() +
                                                " is outside " + folder.string());
        }
        std::string name = relative.generic_string();
        std::replace(name.begin(), name.end(), '\\', '/');
        try {
            writer.add(name, model::read_text_file(file));
        } catch (const ServiceError& failure) {
            throw client_failure(failure.what());
        }
    }
    return std::move(writer).finish();
}

}  // namespace plumewise::core::repository
