/*
 * Carries out a whole install, from the checks on user, folder and existing files to the written
 * receipt. The checks come before the binary is replaced, and a refusal leaves as a
 * SelfInstallError. The source is either the running executable or a release unpacked from an
 * archive, which stays in a locked staging folder until the install returns. After the binary is
 * placed, the PATH edit, completions and registry entry follow, each adding to one InstallReport.
 * The receipt is written last because it records what those steps did.
 */
#include "plumewise/framework/self_install/install_ops.hpp"

#include <unistd.h>

#include <string>
#include <system_error>

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"
#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/replace_binary.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/framework/self_install/update_lock.hpp"
#include "self_install/install_extras.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// Pasted text must never run: paths the shell would expand are quoted literally.
std::string elevated_command(const SelfInstallContext& context, const InstallOptions& options) {
    // Builds the command that a failed system install offers to the user. Only --from is carried
    // over, since choose_bin_dir refuses --bin-dir and --unmanaged together with --system.
    std::string arguments = self_words(context) + " install --system";
    const std::string exe = display_path(context.current_exe);
    if (context.is_windows()) {
        if (options.from) arguments += " --from \"" + display_path(*options.from) + "\"";
        // On Windows the arguments sit inside one single-quoted PowerShell string, where a quote
        // is escaped by doubling it: a folder O'Neil becomes O''Neil. The double quotes put around
        // the --from path belong to the inner command line and pass through as they are.
        std::string listed;
        for (const char c : arguments) listed += c == '\'' ? std::string("''") : std::string(1, c);
        return "Start-Process -Verb RunAs -FilePath " + powershell_quoted(exe) + " -ArgumentList '" + listed +
               "' (in PowerShell)";
    }
    if (options.from) arguments += " --from " + shell_quoted(display_path(*options.from));
    return "sudo " + shell_quoted(exe) + " " + arguments;
}

// Tests by really creating a file, which also catches a read-only mount that permission bits would
// not show. The process id in the name keeps two installs running at once from colliding on the
// probe. The folder itself is created when missing and stays.
void probe_writable(const SelfInstallContext& context, const InstallOptions& options, FileOps& files) {
    const fs::path& bin_dir = context.system_bin_dir;
    const fs::path probe = bin_dir / ("." + context.app_name + ".write-probe-" + std::to_string(::getpid()));
    std::error_code error = files.create_directories(bin_dir);
    if (!error) error = files.create_new(probe, "");
    if (!error) {
        files.remove(probe);
        return;
    }
    // Only errors about missing rights or a read-only file system lead to the elevated command.
    // Others, such as a full disk, are reported as plain I/O errors.
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system) {
        throw SelfInstallError::not_writable(bin_dir, elevated_command(context, options));
    }
    throw SelfInstallError::io("cannot write to", bin_dir, system_text(error));
}

// The order is --system, then an explicit --bin-dir, then the default folder. A folder that the
// user names is not probed here; trouble with it shows up when the binary is placed.
fs::path choose_bin_dir(const SelfInstallContext& context, const InstallOptions& options, FileOps& files) {
    if (options.system) {
        if (options.bin_dir || options.unmanaged) {
            throw SelfInstallError::refused(
                "--system chooses the bin dir and records a receipt; drop --bin-dir and --unmanaged");
        }
        probe_writable(context, options, files);
        return context.system_bin_dir;
    }
    if (options.bin_dir) {
        if (options.bin_dir->is_absolute()) return *options.bin_dir;
        // A relative folder is anchored at the current directory, because the path is later
        // recorded and compared from other directories: "bin" in /home/u becomes /home/u/bin. If
        // the current directory cannot be read, the folder stays as given.
        std::error_code error;
        const fs::path current = fs::current_path(error);
        return error ? *options.bin_dir : current / *options.bin_dir;
    }
    if (std::optional<fs::path> bin_dir = default_bin_dir(context)) return *bin_dir;
    throw SelfInstallError::no_bin_dir();
}

// Both fields are empty for an unmanaged install. A path without a receipt means that none existed
// yet or that --force skipped an unreadable one; the new receipt is then written to that path.
struct OldReceipt {
    std::optional<fs::path> path;
    std::optional<InstallReceipt> receipt;
};

OldReceipt read_old_receipt(const SelfInstallContext& context, const InstallOptions& options) {
    if (options.unmanaged) return {};
    std::optional<fs::path> path = receipt_path(context);
    if (!path) throw SelfInstallError::no_data_dir();
    // A missing file is no failure: the reader returns an empty receipt for it. Only an unreadable
    // or invalid one throws, and without --force that stops the install before anything is
    // replaced.
    try {
        return {path, read_install_receipt(*path)};
    } catch (const SelfInstallError&) {
        // The receipt's own failure: --force installs over an unreadable one.
        if (!options.force) throw;
        return {path, std::nullopt};
    }
}

// Refuses to overwrite a file that this app cannot show to be its own. The target passes if it is
// absent, if the old receipt names it, or if it is the running executable. For an unmanaged
// install no receipt is read, so only the running executable or --force gets past an existing
// file.
void guard_foreign_binary(const SelfInstallContext& context, const fs::path& target, const OldReceipt& old,
                          bool force, FileOps& files) {
    if (force || !files.exists(target)) return;
    const foundation::platform::Platform platform = context.platform();
    const bool recorded = (old.receipt && same_path(old.receipt->binary_path, target, platform)) ||
                          same_path(context.current_exe, target, platform);
    if (!recorded) throw SelfInstallError::foreign_binary(target, context.self_command);
}

// The verified executable of `--from`, in a staging folder removed on every way out, under the
// update lock.
class FromArchive {
public:
    FromArchive(const SelfInstallContext& context, const SelfInstallSettings& settings, const fs::path& archive,
                const fs::path& bin_dir, const InstallSeams& seams)
        : lock_(take_lock(context, bin_dir, *seams.files)),
          staging_(prepare_update_staging(bin_dir, context.app_name)) {
        // A destructor does not run for an object whose constructor threw, so the staging folder
        // has to be removed by hand here. The lock is a finished member by then and is released by
        // the language.
        try {
            release_ = install_from_local_archive(context, settings, archive, staging_, seams.probe_limit);
        } catch (...) {
            remove_update_staging(staging_);
            throw;
        }
    }
    // The body runs before the members are destroyed, so the folder is removed while the lock is
    // still held.
    ~FromArchive() { remove_update_staging(staging_); }
    FromArchive(const FromArchive&) = delete;
    FromArchive& operator=(const FromArchive&) = delete;

    const ExtractedRelease& release() const { return release_; }
    const UpdateLock& lock() const { return lock_; }

private:
    // Static because it runs in the initializer list, before the object is complete. The folder is
    // created first, since on a first install it may not exist when the lock is taken for it.
    static UpdateLock take_lock(const SelfInstallContext& context, const fs::path& bin_dir, FileOps& files) {
        if (const std::error_code error = files.create_directories(bin_dir)) {
            throw SelfInstallError::io("cannot create", bin_dir, system_text(error));
        }
        return acquire_update_lock(bin_dir, context.app_name, context.platform(), files);
    }

    // The declaration order matters: members are initialized in this order, so the lock is held
    // before staging is prepared, and they are destroyed in reverse, so it is released last.
    UpdateLock lock_;
    fs::path staging_;
    ExtractedRelease release_;
};

void place_binary(const SelfInstallContext& context, const fs::path& source, const fs::path& target, bool moved,
                  InstallReport& report, FileOps& files) {
    const ReplaceOutcome outcome = replace_binary_atomically(source, target, moved, context.platform(), files);
    report.replaced_existing = outcome.replaced_existing;
    report.already_in_place = outcome.already_in_place;
    if (outcome.left_behind) {
        report.notes.push_back("the previous binary is still running; " + display_path(*outcome.left_behind) +
                               " is removed on the next start");
    }
    // Without a move the source is the running executable, so after a real copy the file the user
    // started from is left over. Nothing is reported when it already was the installed one.
    if (!moved && !outcome.already_in_place) report.copy_no_longer_needed = context.current_exe;
}

}  // namespace

InstallReport install_ops(const SelfInstallContext& context, const SelfInstallSettings& settings,
                          const InstallOptions& options, const InstallSeams& seams) {
    // Running as superuser without --system is refused unless the app's own variable is present;
    // the content of the variable is not examined.
    const std::string allow = app_env_prefix(context.app_name) + "_INSTALL_ALLOW_SUDO";
    if (context.running_as_superuser && !options.system && !context.env(allow)) {
        throw SelfInstallError::running_as_root(allow);
    }
    InstallReport report{.version = context.app_version};
    report.bin_dir = choose_bin_dir(context, options, *seams.files);
    report.binary_path = report.bin_dir / exe_file_name(context.app_name, context.platform());
    const OldReceipt old = read_old_receipt(context, options);
    guard_foreign_binary(context, report.binary_path, old, options.force, *seams.files);

    // Declared outside the branch so that the staging folder and the lock live until the function
    // returns; the source path used below points into that folder.
    std::optional<FromArchive> from;
    if (options.from) {
        from.emplace(context, settings, *options.from, report.bin_dir, seams);
        note_removed_staging(from->lock(), report.notes);
        // The report started with the running program's version; an archive may hold another one,
        // and the receipt and registry entry take theirs from here.
        report.version = from->release().version.to_string();
    }
    const fs::path source = from ? from->release().executable : context.current_exe;
    // A bootstrap download or an unpacked release is passed as moved, since nobody needs it
    // afterwards. The running executable is copied and kept.
    place_binary(context, source, report.binary_path, options.from_bootstrap || from, report, *seams.files);

    // The Windows PATH edit needs both the registry and the broadcast; with only one of them the
    // optional stays empty.
    std::optional<WindowsPathSeams> windows;
    if (seams.registry && seams.broadcast) windows.emplace(WindowsPathSeams{*seams.registry, *seams.broadcast});
    report.path = decide_and_edit_path(
        context, report.bin_dir,
        {.system = options.system, .unmanaged = options.unmanaged, .no_modify_path = options.no_modify_path}, windows);
    // An unmanaged install ends here without completions or receipt. old.path is empty in that
    // case, so the dereference further down relies on this return.
    if (options.unmanaged) return report;

    // Completion files go to the current user's own folders, so a system install leaves them out.
    if (settings.shell_completions && !options.system) write_completions(context, report, seams.completion_limit);
    InstallReceipt receipt = merged_receipt(context, settings, options, report, old.receipt);
    // Runs after the receipt is assembled but before it is written, so that the returned key is
    // saved in it; when the entry fails the field stays empty.
    if (settings.apps_and_features && !options.system && context.is_windows() && seams.registry) {
        receipt.apps_and_features = write_apps_and_features(context, settings, report, *seams.registry);
    }
    write_install_receipt(receipt, *old.path);
    report.receipt_file = old.path;
    return report;
}

}  // namespace plumewise::framework::self_install
