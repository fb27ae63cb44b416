/*
 * Replaces the installed binary with another release, taken from a local archive or from a release
 * host, and records the change in the install state. Both routes end in install_release, which
 * keeps the old binary, swaps in the new one and only then writes the receipt. The state is loaded
 * once, moved down the chosen route and edited there, while an UpdateOutcome gathers versions,
 * notes and the action for the caller. Each route takes the update lock before it makes its
 * staging folder.
 */
#include "plumewise/framework/self_install/self_update.hpp"

#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/install_state.hpp"
#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/replace_binary.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/framework/self_install/update_lock.hpp"
#include "plumewise/foundation/semver/semver.hpp"
#include "plumewise/foundation/text/debug_text.hpp"
#include "update_release.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

using Action = UpdateOutcome::Action;

// Deletes the staging folder on every way out, exceptions included.
class StagingFolder {
public:
    StagingFolder(const fs::path& bin_dir, std::string_view app_name)
        : path_(prepare_update_staging(bin_dir, app_name)) {}
    // After a completed install this is the second removal, since install_release already calls
    // remove(), so remove_update_staging has to accept a path that is gone.
    ~StagingFolder() { remove(); }
    // A copy would delete the folder in its own destructor while the first object still used it.
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const fs::path& path() const { return path_; }
    void remove() noexcept { remove_update_staging(path_); }

private:
    fs::path path_;
};

// Runs before either route is chosen, so a running version that does not parse refuses an archive
// update too, although that route compares only text.
foundation::semver::Version running_version(const SelfInstallContext& context) {
    const std::string_view text = without_leading_vs(context.app_version);
    try {
        return foundation::semver::Version::parse(text);
    } catch (const foundation::semver::SemverError& error) {
        throw SelfInstallError::refused("the running version " + foundation::text::debug_quoted(text) +
                                        " is not semver: " + error.what());
    }
}

// A receipt channel that does not read counts as stable, so that an odd receipt still updates.
ReleaseSelection selection_of(const UpdateOptions& options, const InstallReceipt& receipt) {
    if (options.target) {
        ReleaseSelection selection;
        try {
            selection = parse_update_channel(*options.target);
        } catch (const std::invalid_argument& error) {
            throw SelfInstallError::refused(error.what());
        }
        // Tested after the parse, so a malformed target is reported as such even when an archive
        // is also given.
        if (options.from) throw SelfInstallError::refused("--from installs the archive's own version; do not also name one");
        return selection;
    }
    try {
        return parse_update_channel(receipt.channel);
    } catch (const std::invalid_argument&) {
        return ReleaseSelection::stable();
    }
}

// An exact version has no channel name. The empty result makes install_release leave
// receipt.channel alone: naming 1.2.3 on an install that follows "latest" keeps "latest" in the
// receipt.
std::optional<std::string> channel_name(const ReleaseSelection& selection) {
    switch (selection.kind) {
        case ReleaseSelection::Kind::Stable: return "stable";
        case ReleaseSelection::Kind::Latest: return "latest";
        case ReleaseSelection::Kind::Exact: return std::nullopt;
    }
    return std::nullopt;
}

// Copied beside the kept binary and renamed over it, so that a copy cut short (a full disk)
// leaves the earlier kept binary as it was.
void keep_previous_binary(const SelfInstallContext& context, const fs::path& binary, const fs::path& previous,
                          FileOps& files) {
    // The process id keeps the copies of two processes apart. The name also fits a prefix in
    // staging_names: with exe name foo and pid 42 it is .foo.tmp-prev-42, which a later scan of
    // that folder can clear once process 42 has gone.
    const fs::path partial = binary.parent_path() / ("." + exe_file_name(context.app_name, context.platform()) +
                                                     ".tmp-prev-" + std::to_string(::getpid()));
    std::error_code error = files.copy(binary, partial);
    if (!error) error = files.rename(partial, previous);
    if (error) {
        // The result is dropped so that the error reported is the one from the copy or the rename.
        static_cast<void>(files.remove(partial));
        throw SelfInstallError::io("cannot keep the previous binary at", previous, system_text(error));
    }
}

// The swap and the receipt after it: the previous binary is kept first, and once the new one is
// in place it stays, whatever the receipt write does.
void install_release(const SelfInstallContext& context, InstallState state, const fs::path& executable,
                     StagingFolder& staging, const UpdateSeams& seams, UpdateOutcome& outcome) {
    const fs::path& binary = state.receipt.binary_path;
    const fs::path previous = prev_binary_path(binary);
    keep_previous_binary(context, binary, previous, *seams.files);
    // Hashed from the kept copy, so the receipt describes the bytes a rollback would find. It also
    // comes before the swap: an exception here leaves the installed binary untouched.
    const std::string kept_digest = file_sha256(previous);
    const ReplaceOutcome replaced = replace_binary_atomically(executable, binary, true, context.platform(), *seams.files);
    if (replaced.left_behind) {
        outcome.notes.push_back("the previous binary is still running; " + display_path(*replaced.left_behind) +
                                " is removed on the next start");
    }
    staging.remove();
    InstallReceipt& receipt = state.receipt;
    // The running program's version is recorded here, not the version the receipt held before.
    receipt.previous_version = outcome.current;
    receipt.previous_sha256 = kept_digest;
    receipt.version = outcome.target;
    if (outcome.channel) receipt.channel = *outcome.channel;
    receipt.installed_at = utc_timestamp_now();
    save_install_state(state, seams.registry, outcome.notes);
    outcome.action = Action::Updated;
    outcome.previous = previous;
}

UpdateOutcome update_from_archive(const SelfInstallContext& context, const SelfInstallSettings& settings,
                                  const UpdateOptions& options, const UpdateSeams& seams, InstallState state,
                                  UpdateOutcome outcome) {
    // Even a mere check takes the lock on this route, because the archive has to be unpacked into
    // staging before its version is known. Declared before the staging folder, the lock is
    // destroyed after it.
    const UpdateLock lock = acquire_update_lock(state.receipt.bin_dir, context.app_name, context.platform(), *seams.files);
    note_removed_staging(lock, outcome.notes);
    StagingFolder staging(state.receipt.bin_dir, context.app_name);
    const ExtractedRelease release =
        install_from_local_archive(context, settings, *options.from, staging.path(), seams.probe_limit);
    outcome.target = release.version.to_string();
    // Only equality stops the update here, so an archive older than the running version is
    // installed without a downgrade error: running 1.4.0 accepts 1.3.0. With both force and check,
    // an equal version is reported as available.
    if (release.version.to_string() == outcome.current && !options.force) return outcome;
    if (options.check) {
        outcome.action = Action::Available;
        return outcome;
    }
    // An archive records no channel: the receipt's stays.
    const std::optional<std::string> channel = std::exchange(outcome.channel, std::nullopt);
    state.receipt.target = std::string(target_triple());
    install_release(context, std::move(state), release.executable, staging, seams, outcome);
    // Put back only after the receipt is written, so the report still names the channel although
    // the archive did not change it.
    outcome.channel = channel;
    return outcome;
}

UpdateOutcome update_from_host(const SelfInstallContext& context, const SelfInstallSettings& settings,
                               const UpdateOptions& options, const UpdateSeams& seams, InstallState state,
                               const ReleaseSelection& selection, const foundation::semver::Version& running,
                               UpdateOutcome outcome) {
    const ReleaseSource source = installer_base_url(context, settings.source);
    const ReleaseClient client = update_release_client(context, source);
    const FoundRelease found = find_update_release(context, settings, client, source, selection);
    outcome.target = found.info.version.to_string();
    const auto order = foundation::semver::compare_including_build(found.info.version, running);
    if (order == 0 && !options.force) return outcome;
    // A channel may not lead backwards, and force does not lift this; only naming the version
    // does. Running 2.0.0 with 1.9.0 on the channel throws, also for a check, while asking for
    // 1.9.0 itself goes on.
    if (order < 0 && selection.kind != ReleaseSelection::Kind::Exact) {
        throw SelfInstallError::downgrade(outcome.target, outcome.current, context.self_command);
    }
    // Returning before the lock is taken means that a check on this route neither waits on another
    // update nor creates a staging folder.
    if (options.check) {
        outcome.action = Action::Available;
        return outcome;
    }
    const UpdateLock lock = acquire_update_lock(state.receipt.bin_dir, context.app_name, context.platform(), *seams.files);
    note_removed_staging(lock, outcome.notes);
    StagingFolder staging(state.receipt.bin_dir, context.app_name);
    const fs::path executable =
        fetch_verified_release(context, settings, client, found.info, staging.path(), seams.probe_limit);
    state.receipt.target = found.target;
    install_release(context, std::move(state), executable, staging, seams, outcome);
    return outcome;
}

}  // namespace

UpdateOutcome self_update(const SelfInstallContext& context, const SelfInstallSettings& settings,
                          const UpdateOptions& options, const UpdateSeams& seams) {
    InstallState state = load_install_state(context);
    const foundation::semver::Version running = running_version(context);
    const ReleaseSelection selection = selection_of(options, state.receipt);
    // Uses the same stripped text that running_version parses, because update_from_archive
    // compares it directly with the archive's version string.
    UpdateOutcome outcome{.current = std::string(without_leading_vs(context.app_version)),
                          .channel = channel_name(selection),
                          .binary_path = state.receipt.binary_path};
    // The selection is not passed on here, but computing it first still matters: it refuses a
    // target given together with an archive and supplies the channel name in the outcome.
    if (options.from) return update_from_archive(context, settings, options, seams, std::move(state), std::move(outcome));
    return update_from_host(context, settings, options, seams, std::move(state), selection, running,
                            std::move(outcome));
}

}  // namespace plumewise::framework::self_install
