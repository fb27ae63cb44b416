/*
 * Undoes a recorded installation and reports what was removed, purged or deliberately kept. The
 * receipt is the list of work: without one the command refuses, and with one each step deletes its
 * share and adds to a common report. The steps run under the update lock when the bin dir exists,
 * with the binary last because it may be the program now running. Failures to delete listed files
 * throw and end the run, while stale files and the Apps & Features entry are handled leniently.
 */
#include "plumewise/framework/self_install/self_uninstall.hpp"

#include <optional>
#include <variant>

#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"
#include "plumewise/framework/self_install/install_state.hpp"
#include "plumewise/framework/self_install/path_changes.hpp"
#include "plumewise/framework/self_install/replace_binary.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/framework/self_install/update_lock.hpp"
#include "plumewise/foundation/text/full_lower_case.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "self_install/self_command_handler.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShared = " (shared with other apps using this bin dir)";
// Stands in for a system error text when no registry object was supplied.
constexpr std::string_view kNoRegistry = "the registry is not available on this system";

// Deletes the file immediately instead of waiting for the process to end. On POSIX systems a
// running program keeps its unlinked file until it exits, so removing its own executable this way
// works. A file that is already gone yields no error.
class UnlinkAtOnce final : public SelfDeletion {
public:
    std::error_code delete_when_process_ends(const fs::path& executable) override {
        std::error_code error;
        fs::remove(executable, error);
        return error;
    }
};

// The receipt to undo; without one, only a refusal that says whose binary this is.
RecordedReceipt recorded_install(const SelfInstallContext& context) {
    RecordedReceipt recorded = read_recorded_receipt(context);
    // Callers may dereference the receipt without a check, because the paths below both throw. A
    // package manager's binary gets a refusal of its own; other cases get the general "not
    // recorded" error.
    if (recorded.receipt) return recorded;
    const std::optional<InstallMethod> method = detect_install_method(context.current_exe);
    if (method && is_package_manager(*method)) throw package_managed_refusal(context, *method);
    throw SelfInstallError::not_recorded_for_uninstall(context.app_name, recorded.path, context.self_command,
                                                       context.current_exe);
}

// Another program in the folder keeps its user Path entry; one that cannot be listed holds none.
bool holds_another_program(const fs::path& folder, const SelfInstallContext& context) {
    // Names are lower-cased on both sides, as Windows treats file names without regard to case.
    // The Windows executable name is requested whatever the host, since the entry being judged is
    // a Windows user Path entry.
    const std::string own = foundation::text::to_lower_unicode_full(exe_file_name(context.app_name, foundation::platform::Platform::Windows));
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = foundation::text::to_lower_unicode_full(foundation::text::to_utf8_lossy(it->path().filename().native()));
        // With "tool.exe" as the own name, "Tool.EXE" is skipped as itself, "tool.exe.old-1.exe"
        // as a replaced binary and "notes.txt" as no program, while "other.exe" makes the answer
        // true.
        if (name != own && name.ends_with(".exe") && name.find(".exe.old") == std::string::npos) return true;
    }
    return false;
}

// Holds one uninstall run: the public methods are its steps, and they share report_, whose lists
// grow in the order the steps are called. Context, receipt and seams are held by reference and
// must outlive the object.
class Uninstall {
public:
    Uninstall(const SelfInstallContext& context, const InstallReceipt& receipt, const UninstallSeams& seams)
        : context_(context), receipt_(receipt), seams_(seams), files_(*seams.files) {}

    void remove_completions() {
        for (const fs::path& file : receipt_.completions) remove_listed(file);
    }

    void undo_path_edits() {
        for (const PathModification& edit : receipt_.modified_path) {
            // Env files and rc lines are left in place, because other apps in the same bin dir may
            // depend on them; they are listed as kept so the user can remove them by hand. A fish
            // conf file is deleted, and the remaining alternative is the Windows user Path.
            if (const auto* env = std::get_if<EnvFileEdit>(&edit)) {
                report_.kept.push_back(display_path(env->file) + std::string(kShared));
            } else if (const auto* rc = std::get_if<RcLineEdit>(&edit)) {
                report_.kept.push_back(display_path(rc->file) + ": `" + rc->line + "`" + std::string(kShared));
            } else if (const auto* fish = std::get_if<FishConfEdit>(&edit)) {
                remove_listed(fish->file);
            } else {
                undo_user_path(std::get<WindowsUserPathEdit>(edit));
            }
        }
    }

    void remove_previous_binary() { remove_listed(prev_binary_path(receipt_.binary_path)); }

    void remove_apps_and_features() {
        // An absent or empty key ends the step here, so an empty path is not passed to
        // delete_tree.
        if (!receipt_.apps_and_features || receipt_.apps_and_features->empty()) return;
        const std::string location = "HKCU\\" + *receipt_.apps_and_features;
        const std::error_code error = seams_.registry ? seams_.registry->delete_tree(*receipt_.apps_and_features)
                                                      : std::make_error_code(std::errc::not_supported);
        // A key that is already missing counts as removed, since the wanted end state is reached.
        if (!error || error == std::errc::no_such_file_or_directory) {
            report_.removed.push_back(location);
            return;
        }
        const std::string reason = seams_.registry ? system_text(error) : std::string(kNoRegistry);
        // Failure to remove this entry is reported as kept and not thrown, so the remaining steps
        // still run.
        report_.kept.push_back("Apps & Features entry " + location + " (" + reason + ")");
    }

    // Leftovers may be folders (an update's staging, never another); what cannot go stays unreported.
    void remove_stale_files(const std::optional<UpdateLock>& lock) {
        // These folders were already cleared when the lock was taken, so the scan below cannot
        // find them and they are reported from the lock instead.
        if (lock) {
            for (const fs::path& staging : lock->removed_staging()) report_.removed.push_back(display_path(staging));
        }
        for (const fs::path& stale : find_stale_files(receipt_.bin_dir, context_.app_name, context_.platform())) {
            // This run's own lock file matches the scan but must stay until the end, when
            // self_uninstall releases it.
            if (lock && stale == lock->path()) continue;
            std::error_code error;
            // symlink_status does not follow links, so a link to a folder is removed as a link and
            // the contents of its target are not deleted. Either branch then overwrites error with
            // the result of the removal.
            if (fs::symlink_status(stale, error).type() == fs::file_type::directory) {
                fs::remove_all(stale, error);
            } else {
                error = files_.remove(stale);
            }
            if (!error) report_.removed.push_back(display_path(stale));
        }
    }

    void remove_receipt(const fs::path& path) {
        remove_listed(path);
        std::error_code ignored;
        fs::remove(path.parent_path(), ignored);  // only when empty
    }

    // Missing folders are skipped and left out of the report. A failed removal throws, so the
    // binary step that follows is not reached.
    void purge(const std::vector<fs::path>& folders) {
        for (const fs::path& folder : folders) {
            if (!files_.exists(folder)) continue;
            std::error_code error;
            fs::remove_all(folder, error);
            if (error) throw SelfInstallError::io("cannot remove", folder, system_text(error));
            report_.purged.push_back(folder);
        }
    }

    void remove_binary() {
        const fs::path& binary = receipt_.binary_path;
        if (!files_.exists(binary)) return;
        // Deleting the running program goes through the self_deletion seam, because Windows does
        // not let a running executable be removed the ordinary way. Another copy, such as when the
        // command was started from elsewhere, is removed directly.
        if (same_path(binary, context_.current_exe, context_.platform())) {
            if (const std::error_code error = seams_.self_deletion->delete_when_process_ends(binary)) {
                throw SelfInstallError::io("cannot remove", binary, system_text(error));
            }
            report_.deleted_on_exit = context_.is_windows();
        } else {
            remove_file_if_exists(binary, files_);
        }
        report_.removed.push_back(display_path(binary));
    }

    // Callable only on an rvalue, since it moves the report out and leaves the object with nothing
    // useful to add to.
    UninstallReport report() && { return std::move(report_); }

private:
    void remove_listed(const fs::path& file) {
        if (remove_file_if_exists(file, files_)) report_.removed.push_back(display_path(file));
    }

    void undo_user_path(const WindowsUserPathEdit& edit) {
        // The entry must stay while another program in that folder relies on it; this is a
        // reported choice, not an error.
        if (holds_another_program(fs::path(edit.entry), context_)) {
            report_.kept.push_back("user Path entry " + edit.entry + " (other programs still live there)");
            return;
        }
        // This helper always throws, which is why the lines after each call to it can assume
        // success.
        const auto fail = [&](std::string_view reason) {
            throw SelfInstallError::io("cannot edit the user Path for", fs::path(edit.entry), reason);
        };
        // Both objects are required before anything is touched, because they are dereferenced for
        // the write further down.
        if (!seams_.registry || !seams_.broadcast) fail(kNoRegistry);
        if (const std::error_code error = seams_.registry->create_key(edit.key)) fail(system_text(error));
        std::vector<std::string> entries;
        try {
            entries = read_user_path(*seams_.registry, edit.key);
        } catch (const std::system_error& error) {
            fail(system_text(error.code()));
        }
        const std::vector<std::string> kept = filter_user_path_entries(entries, edit.entry);
        // Equal sizes mean the entry was not there, so nothing is written or reported. With
        // entries A and B and an edit for B, one of two remains and the shorter list is written;
        // if the edit names C, both remain and the step returns.
        if (kept.size() == entries.size()) return;
        if (const std::error_code error = write_user_path(*seams_.registry, *seams_.broadcast, edit.key, kept)) {
            fail(system_text(error));
        }
        report_.removed.push_back("HKCU\\" + edit.key + "\\Path: " + edit.entry);
    }

    // Borrowed from the caller; report_ is the one member this object owns.
    const SelfInstallContext& context_;
    const InstallReceipt& receipt_;
    const UninstallSeams& seams_;
    FileOps& files_;
    UninstallReport report_;
};

// The lock keeps a running update from losing its staging folder and lock to this removal.
std::optional<UpdateLock> lock_bin_dir(const SelfInstallContext& context, const fs::path& bin_dir, FileOps& files) {
    // With the folder gone there is nothing to lock, yet the rest of the uninstall still goes
    // ahead. Later code therefore has to accept an empty lock.
    if (!files.exists(bin_dir)) return std::nullopt;
    return acquire_update_lock(bin_dir, context.app_name, context.platform(), files);
}

}  // namespace

SelfDeletion& system_self_deletion() {
    // A function-local static gives callers one shared instance that stays valid after the call
    // returns.
    static UnlinkAtOnce deletion;
    return deletion;
}

// Returns true when a file was deleted and false when there was none, which lets callers report
// only real removals. A file that exists but cannot be deleted throws.
bool remove_file_if_exists(const fs::path& path, FileOps& files) {
    if (!files.exists(path)) return false;
    if (const std::error_code error = files.remove(path)) {
        throw SelfInstallError::io("cannot remove", path, system_text(error));
    }
    return true;
}

UninstallReport self_uninstall(const SelfInstallContext& context, bool purge,
                               const std::function<void(const std::string&)>& announce, const UninstallSeams& seams) {
    if (purge) {
        for (const fs::path& folder : check_purge_dir(context)) {
            if (seams.files->exists(folder)) announce("purging " + display_path(folder));
        }
    }
    const RecordedReceipt recorded = recorded_install(context);
    // Refers into recorded, which has to stay alive until the report is returned. recorded_install
    // has already ruled out an empty receipt.
    const InstallReceipt& receipt = *recorded.receipt;
    const std::vector<fs::path> purged = purge ? check_purge_dir(context) : std::vector<fs::path>{};
    std::optional<UpdateLock> lock = lock_bin_dir(context, receipt.bin_dir, *seams.files);

    // The order matters: the receipt is read into memory beforehand, so deleting its file does not
    // affect later steps, and the binary goes last, so an earlier failure leaves the program in
    // place. The lock is released after the final deletion.
    Uninstall uninstall(context, receipt, seams);
    uninstall.remove_completions();
    uninstall.undo_path_edits();
    uninstall.remove_previous_binary();
    uninstall.remove_apps_and_features();
    uninstall.remove_stale_files(lock);
    uninstall.remove_receipt(recorded.path);
    uninstall.purge(purged);
    uninstall.remove_binary();
    if (lock) lock->release();
    return std::move(uninstall).report();
}

std::vector<std::string> uninstall_report_lines(const SelfInstallContext& context, const UninstallReport& report) {
    // Lines are grouped by kind, not by time: removals, purged folders, kept items, then the
    // closing message. The deletion notice appears only when the binary outlives this process.
    std::vector<std::string> lines;
    for (const std::string& item : report.removed) lines.push_back("removed " + item);
    for (const fs::path& folder : report.purged) lines.push_back("purged " + display_path(folder));
    for (const std::string& text : report.kept) lines.push_back("kept " + text);
    if (report.deleted_on_exit) lines.emplace_back("the binary is deleted as soon as this process exits");
    lines.push_back(context.app_name + " uninstalled");
    return lines;
}

std::shared_ptr<command::CommandHandler> self_uninstall_handler(SelfCommandSettings command) {
    return self_command_handler(std::move(command),
                                [](const SelfInstallContext& context, const spec::ValidatedArgs& args, command::RunContext& run) {
                                    const UninstallReport report = self_uninstall(
                                        context, args.get_flag("purge"),
                                        [&](const std::string& line) { run.print_line(line); });
                                    for (const std::string& line : uninstall_report_lines(context, report)) {
                                        run.print_line(line);
                                    }
                                });
}

}  // namespace plumewise::framework::self_install
