/*
 * Reads a skill folder's front matter, copies skill trees and swaps finished content into its
 * installed place. The copy functions forward to project_state with one shared pair of refusals,
 * so a link or special file is worded alike whichever copy meets it. A StagingFolder claims a
 * fresh name under a parent folder; its owner fills it, and replace_install_folder renames the
 * content into place. If the staging folder itself was renamed, moved_away must follow, since the
 * destructor deletes what stands at the recorded path.
 */
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/special_file.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/foundation/files/random_name.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"

namespace plumewise::core::placement {

namespace fs = std::filesystem;

namespace {

ServiceError copy_link_refusal(const fs::path& link) {
    return ServiceError::validation("refusing to copy symlink: " + link.string());
}

ServiceError copy_special_refusal(std::string_view kind, const fs::path& entry) {
    return model::special_file_refusal("copy", kind, entry);
}

// Looks at the entry itself, so a dangling link counts as present. A look that fails for another
// reason than absence counts as absent.
bool exists_or_is_link(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

void delete_parked(const fs::path& previous) {
    std::error_code error;
    const fs::file_type type = fs::symlink_status(previous, error).type();
    // Tested before the error, because a look at a missing path may set an error too.
    if (type == fs::file_type::not_found) return;
    model::throw_if_failed(error);
    if (type == fs::file_type::symlink) {
        try {
            project_state::remove_dir_entry(previous);
        } catch (const std::system_error& failure) {
            model::throw_io(failure.code());
        }
    } else if (type == fs::file_type::directory || type == fs::file_type::regular) {
        project_state::remove_path_no_follow(previous);
    } else {
        throw ServiceError::invalid_operation("unsupported storage destination: " + previous.string());
    }
}

}  // namespace

model::SkillFrontmatter read_skill_md(const fs::path& folder) { return reread_skill_md(folder, std::nullopt).front_matter; }

SkillMdRead reread_skill_md(const fs::path& folder, const std::optional<SkillMdRead>& earlier) {
    const fs::path path = folder / model::kSkillFileName;
    // The signature before the bytes: a write after it changes it, or leaves it racy.
    const std::int64_t moment = foundation::files::signature_clock_now();
    std::optional<foundation::files::StatSignature> signature = foundation::files::stat_signature_at(AT_FDCWD, path.c_str());
    // A link or other irregular entry loses its signature, so it can neither match `earlier` nor
    // take the direct read below.
    if (signature && !S_ISREG(signature->mode)) signature.reset();
    // Equal signatures alone do not vouch for equal bytes: a racy one falls through and the text
    // is read again.
    if (earlier && signature && earlier->signature == signature &&
        !foundation::files::is_racy(*signature, earlier->signed_at_ns)) {
        return *earlier;
    }
    // The signature's look did not follow links: a regular file there needs no second look.
    std::string text = signature ? model::read_outside_regular_file(path)
                                 : model::read_outside_file(path, model::OutsideLinks::Refuse);
    // Same text under a new signature: parsing is spared, but the fresh signature and moment are
    // returned so that the next call can stop at the signature.
    if (earlier && earlier->text == text) {
        return {std::move(text), earlier->front_matter, signature, moment};
    }
    model::SkillFrontmatter front_matter = model::parse_skill_md(text);
    return {std::move(text), std::move(front_matter), signature, moment};
}

void copy_skill_tree(const fs::path& source, const fs::path& destination) {
    project_state::copy_tree_refusing_links(source, destination, copy_link_refusal, copy_special_refusal);
}

void refuse_uncopyable_skill_tree(const fs::path& source) {
    project_state::refuse_uncopyable_entries(source, copy_link_refusal, copy_special_refusal);
}

std::string copy_skill_tree_digesting(const fs::path& source, const fs::path& destination) {
    return project_state::copy_tree_digesting(source, destination, copy_link_refusal, copy_special_refusal);
}

project_state::SignedCopy copy_skill_tree_signed(const fs::path& source, const fs::path& destination) {
    return project_state::copy_tree_signed(source, destination, copy_link_refusal, copy_special_refusal);
}

std::optional<project_state::SignedCopy> copy_listed_skill_tree_signed(const fs::path& source, const fs::path& destination,
                                                                      const model::TreeSignatures& listed) {
    return project_state::copy_listed_tree_signed(source, destination, listed, copy_link_refusal,
                                                  copy_special_refusal);
}

StagingFolder::StagingFolder(const fs::path& parent, std::string_view prefix, AtEnd at_end) {
    for (;;) {
        fs::path candidate = parent / (std::string(prefix) + foundation::files::random_letters_and_digits(6));
        std::error_code error;
        // A run ended by Ctrl-C leaves no staging folder among the skills.
        const bool made = at_end == AtEnd::Removed ? foundation::files::create_folder_removed_at_end(candidate, error)
                                                   : fs::create_directory(candidate, error);
        // An existing folder of that name gives false, not always with an error, so only a folder
        // made here ends the loop.
        if (made) {
            path_ = std::move(candidate);
            return;
        }
        // A name another placement took is replaced by a fresh one.
        if (error && error != std::errc::file_exists) model::throw_io(error);
    }
}

StagingFolder::~StagingFolder() {
    if (path_.empty()) return;
    try {
        project_state::remove_path_no_follow(path_);
    } catch (...) {
    }
    // Forgotten only after the removal was tried, so that a run ended in between still has the
    // folder on its list.
    foundation::files::forget_at_end(path_);
}

void StagingFolder::moved_away() {
    // Forgotten while the path is still known; the empty path then keeps the destructor away from
    // the old name.
    foundation::files::forget_at_end(path_);
    path_.clear();
}

void replace_install_folder(const fs::path& candidate, const fs::path& destination) {
    std::error_code error;
    // Where nothing stands yet (the common case), the rename that refuses to replace is the only look.
    if (::renameat2(AT_FDCWD, candidate.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return;
    // errno is read first, before the look at the destination can overwrite it. A failure other
    // than EEXIST with nothing standing there, such as a file system without RENAME_NOREPLACE,
    // gets a plain rename, whose error is the one reported.
    if (errno != EEXIST && !exists_or_is_link(destination)) {
        fs::rename(candidate, destination, error);
        model::throw_if_failed(error);
        return;
    }
    // The parked folder is the installed skill until its replacement is in: an interrupted run
    // leaves it for the recovery to put back.
    const StagingFolder parking(destination.parent_path(), kStagingPrefix, StagingFolder::AtEnd::Kept);
    const fs::path previous = parking.path() / "previous";
    fs::rename(destination, previous, error);
    model::throw_if_failed(error);
    fs::rename(candidate, destination, error);
    // The old content is renamed back first; the error thrown is the one that stopped the swap,
    // not one from the way back.
    if (error) {
        std::error_code ignored;
        fs::rename(previous, destination, ignored);
        model::throw_io(error);
    }
    // Reached only with the new content in place, so a failure here no longer affects what is
    // installed.
    delete_parked(previous);
}

}  // namespace plumewise::core::placement
