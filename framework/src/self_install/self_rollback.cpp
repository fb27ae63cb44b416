/*
 * Swaps the installed binary with the one kept by the last update and records the swap in the
 * install receipt. The work runs in a fixed order: load the receipt, take the update lock, verify
 * the kept file, copy the current binary aside, replace it, move the copy into the kept slot, and
 * save the receipt last. Since the two files trade places, a second rollback undoes the first. The
 * command handler runs this and prints the outcome as text or JSON.
 */
#include "plumewise/framework/self_install/self_rollback.hpp"

#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/install_state.hpp"
#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/replace_binary.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/framework/self_install/update_lock.hpp"
#include "self_install/self_command_handler.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

// The copy is staged in the bin dir so that the later rename need not cross file systems. The
// process id keeps names of concurrent processes apart, and the leading dot hides the file in
// usual Unix listings.
fs::path rollback_staging_path(const SelfInstallContext& context, const fs::path& bin_dir) {
    return bin_dir / ("." + exe_file_name(context.app_name, context.platform()) + ".tmp-rollback-" +
                      std::to_string(::getpid()));
}

// Runs the kept binary to learn its version, with a 30 second limit. The version it reports
// becomes the new receipt version, not the previous_version noted earlier.
std::string probe_kept_binary(const fs::path& binary, const std::string& app_name) {
    return probe_own_version(binary, app_name, std::chrono::seconds(30)).to_string();
}

namespace {

// Only the file an update kept goes back in place: another program put there, even one that
// answers `--version` as this one does, is refused.
void check_kept_digest(const InstallReceipt& receipt, const fs::path& previous) {
    // A receipt without a digest skips this comparison; such a file still has to pass the version
    // probe.
    if (!receipt.previous_sha256 || file_sha256(previous) == *receipt.previous_sha256) return;
    throw SelfInstallError::refused("the kept binary " + display_path(previous) +
                                    " is not the one the last update kept (its SHA-256 differs); nothing was rolled back");
}

}  // namespace

RollbackOutcome self_rollback(const SelfInstallContext& context, const RollbackSeams& seams) {
    InstallState state = load_install_state(context);
    InstallReceipt& receipt = state.receipt;
    const fs::path binary = receipt.binary_path;
    const fs::path previous = prev_binary_path(binary);
    FileOps& files = *seams.files;
    if (!files.exists(previous)) throw SelfInstallError::nothing_to_roll_back(previous);
    RollbackOutcome outcome{.from = receipt.version, .to = {}, .binary_path = binary, .notes = {}};

    // The lock is held until the function returns, so the file swap and the receipt update both
    // happen under it.
    const UpdateLock lock = acquire_update_lock(receipt.bin_dir, context.app_name, context.platform(), files);
    note_removed_staging(lock, outcome.notes);
    check_kept_digest(receipt, previous);
    // A kept binary that was cut short or damaged would replace a working one.
    try {
        outcome.to = seams.check_kept(previous, context.app_name);
    } catch (const std::runtime_error& failure) {
        throw SelfInstallError::refused("the kept binary " + display_path(previous) + " is unusable: " +
                                        failure.what() + "; nothing was rolled back");
    }
    const fs::path staging = rollback_staging_path(context, receipt.bin_dir);
    // A failed copy may leave a partial file, so it is removed; its own removal error is dropped
    // to let the copy error be the one reported.
    if (const std::error_code error = files.copy(binary, staging)) {
        static_cast<void>(files.remove(staging));
        throw SelfInstallError::io("cannot copy the current binary to", staging, system_text(error));
    }
    std::string kept_digest;
    try {
        // The digest is taken from the staged copy, as those are the bytes that will sit in the
        // kept slot. Saved as previous_sha256 below, it is what check_kept_digest compares on the
        // next rollback.
        kept_digest = file_sha256(staging);
    } catch (const SelfInstallError&) {
        static_cast<void>(files.remove(staging));
        throw;
    }
    ReplaceOutcome replaced;
    try {
        // If the replacement throws, the staged copy is discarded and the receipt on disk has not
        // been touched by this function.
        replaced = replace_binary_atomically(previous, binary, true, context.platform(), files);
    } catch (const SelfInstallError&) {
        static_cast<void>(files.remove(staging));
        throw;
    }
    // The binary that ran becomes the kept one; should this fail, it stays at the staging name.
    if (const std::error_code error = files.rename(staging, previous)) {
        throw SelfInstallError::io("cannot keep the replaced binary at", previous, system_text(error));
    }
    // A replaced program that is still running may leave a file behind; this is reported as a
    // note, not as a failure.
    if (replaced.left_behind) {
        outcome.notes.push_back("the replaced binary is still running; " + display_path(*replaced.left_behind) +
                                " is removed on the next start");
    }

    // The receipt now describes the swapped pair. With 2.0 installed and 1.9 kept, it ends up with
    // version 1.9 and previous_version 2.0, so the next rollback goes from 1.9 to 2.0.
    receipt.previous_version = outcome.from;
    receipt.previous_sha256 = kept_digest;
    receipt.version = outcome.to;
    receipt.installed_at = utc_timestamp_now();
    // Saving comes after both file moves, so a throw in an earlier step leaves the stored receipt
    // with its old versions.
    save_install_state(state, seams.registry, outcome.notes);
    return outcome;
}

std::vector<std::string> rollback_outcome_lines(const SelfInstallContext& context, const RollbackOutcome& outcome) {
    std::vector<std::string> lines{
        context.app_name + " rolled back " + outcome.from + " -> " + outcome.to + " at " +
            display_path(outcome.binary_path),
        outcome.from + " kept; `" + context.self_command + " rollback` again returns to it",
    };
    for (const std::string& note : outcome.notes) lines.push_back("note: " + note);
    return lines;
}

std::string rollback_outcome_json(const RollbackOutcome& outcome) {
    const nlohmann::ordered_json json{
        {"from", outcome.from},
        {"to", outcome.to},
        {"binary_path", display_path(outcome.binary_path)},
        {"notes", outcome.notes},
    };
    return json.dump();
}

std::shared_ptr<command::CommandHandler> self_rollback_handler(SelfCommandSettings command) {
    return self_command_handler(std::move(command),
                                [](const SelfInstallContext& context, const spec::ValidatedArgs& args, command::RunContext& run) {
                                    // Errors from the rollback are not caught here, so nothing is
                                    // printed by this lambda unless the rollback succeeded.
                                    const RollbackOutcome outcome = self_rollback(context);
                                    if (args.get_flag("json")) {
                                        run.print_line(rollback_outcome_json(outcome));
                                        return;
                                    }
                                    for (const std::string& line : rollback_outcome_lines(context, outcome)) {
                                        run.print_line(line);
                                    }
                                });
}

}  // namespace plumewise::framework::self_install
