/*
 * Resolves refs on a remote and clones repositories into temporary folders by running git. Both
 * jobs first make sure that git is recent enough, an answer kept in a version cell once it is
 * good. A clone is handed back as a TempCheckout, which owns its folder and removes it when
 * destroyed, so a clone that fails halfway cleans up as the exception passes. Network commands go
 * through the retrying runner, and their errors are wrapped with the redacted URL.
 */
#include "plumewise/core/storage/git_storage.hpp"

#include <vector>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/storage/package_scratch.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/text/utf8.hpp"

#include "storage/log_targets.hpp"

namespace plumewise::core::storage {

namespace fs = std::filesystem;

namespace {

/// ["refs/tags/v1", "refs/tags/v1^{}"]
std::string quoted_list(const std::vector<std::string>& items) {
    std::string text = "[";
    for (const std::string& item : items) text += (text.size() > 1 ? ", \"" : "\"") + item + "\"";
    return text + "]";
}

fs::path make_temp_dir() {
    std::error_code error;
    fs::path folder = create_package_scratch(kCloneScratchPrefix, error);
    if (error) throw ServiceError::custom("Failed to create temporary directory: " + error.message());
    return folder;
}

// A retried clone must start in an empty folder again: an attempt that was stopped leaves its
// half-written files. Links among them are removed, never followed.
void empty_folder(const fs::path& folder) {
    std::error_code ignored;
    // A folder that cannot be opened gives the end iterator, and the loop does nothing. The folder
    // itself stays, since the TempCheckout still owns it.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
        try {
            // A failed removal does not stop the others. git refuses to clone into a folder that
            // is not empty, so a leftover shows up as an error of the next attempt.
            project_state::remove_path_no_follow(entry.path());
        } catch (const ServiceError&) {
        }
    }
}

}  // namespace

// Built on first use and shared by the whole process, so storages that are given this cell do not
// each have to ask git.
GitVersionCell& process_git_version_cell() {
    static GitVersionCell cell;
    return cell;
}

TempCheckout::~TempCheckout() {
    // An empty path marks an object whose folder has moved to another one; it has nothing to
    // remove.
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    // Comes after the removal: if the folder were forgotten first, a run stopped in between would
    // leave it behind unlisted.
    foundation::files::forget_at_end(path_);
}

// The self check is needed: without it, assigning an object to itself would hand its folder to
// `released` and delete it.
TempCheckout& TempCheckout::operator=(TempCheckout&& other) noexcept {
    if (this != &other) {
        // Takes over the old folder and removes it at the end of this block, while the exchange
        // empties `other`, so that one object alone owns the new folder.
        TempCheckout released(std::move(*this));
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void GitStorage::check_version() const {
    if (version_cell_.checked()) return;
    const GitOutput output = run_git_version(settings_);
    if (!output.success()) throw ServiceError::custom("git --version failed: " + output.stderr_text);
    const GitVersion version = parse_git_version(output.stdout_text);
    if (version.major < 2) throw GitError::version_too_old(version);
    // Set only after a good answer. A missing or too old git is asked about again on the next
    // call, so installing one helps without a restart.
    version_cell_.set();
}

std::string GitStorage::fetch_commit(std::string_view url, const std::optional<std::string>& branch,
                                     const std::optional<std::string>& tag) const {
    check_version();
    const std::vector<std::string> patterns = ls_remote_ref_patterns(branch, tag);
    logging::debug(kGitLog, "Resolving ref for {}: {}", redact_url_credentials(url), quoted_list(patterns));
    GitOutput output;
    try {
        output = run_git_with_retry(settings_, git_ls_remote_args(url, patterns), std::nullopt, settings_.ls_remote_limit,
                                    settings_.network_attempts);
    } catch (const ServiceError& error) {
        throw GitError::ref_resolve_failed(url, error.what());
    }
    // ls-remote matches a pattern against the end of ref names, so "HEAD" can also bring
    // "refs/remotes/origin/HEAD". The lookup by exact name below picks the one that was meant.
    const std::map<std::string, std::string> refs = parse_ls_remote_output(output.stdout_text);
    // The peeled entry of a tag, listed last, names the commit of an annotated tag.
    for (auto pattern = patterns.rbegin(); pattern != patterns.rend(); ++pattern) {
        // A lightweight tag has no peeled entry, so the search moves on to the plain name, whose
        // id is then already the tagged object.
        if (const auto found = refs.find(*pattern); found != refs.end()) return found->second;
    }
    // The front pattern is the plain ref name, without "^{}", and there is at least one pattern
    // for every choice of branch and tag.
    throw GitError::ref_not_found(patterns.front(), url);
}

void GitStorage::clone_with_retry(std::string_view url, const std::vector<std::string>& clone_args,
                                  const fs::path& dir) const {
    try {
        run_git_with_retry(settings_, clone_args, std::nullopt, settings_.clone_limit, settings_.network_attempts,
                           [&dir] { empty_folder(dir); });
    } catch (const ServiceError& error) {
        throw GitError::clone_failed(url, error.what());
    }
}

TempCheckout GitStorage::clone_to_temp(std::string_view url, const std::optional<std::string>& branch,
                                       const std::optional<std::string>& tag) const {
    check_version();
    // The folder gets its owner before anything else can throw, so each error below removes it.
    TempCheckout checkout(make_temp_dir());
    logging::info(kGitLog, "Cloning repository: {}", redact_url_credentials(url));
    const std::string dir = checkout.path().string();
    if (!foundation::text::is_valid_utf8(dir)) throw ServiceError::custom("Failed to convert temp directory path to string");

    clone_with_retry(url, git_clone_args(url, dir, branch, tag), checkout.path());
    if (const std::optional<std::string>& ref = branch ? branch : tag) {
        // "--branch" accepts a branch or a tag, so this checkout by full ref holds the clone to
        // the kind that was asked for. It works on local data and is not retried.
        const GitOutput output =
            run_git(settings_, git_checkout_ref_args(*ref, branch.has_value()), checkout.path(), settings_.checkout_limit);
        if (!output.success()) throw GitError::checkout_failed(*ref, output.stderr_text);
        logging::debug(kGitLog, "Checked out {}: {}", branch ? "branch" : "tag", *ref);
    }
    return checkout;
}

}  // namespace plumewise::core::storage
