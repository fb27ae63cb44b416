/*
 * Describes as plain data which files to write or delete and which commands to run to install or
 * remove the timer on each platform. Nothing here touches the disk or starts a process;
 * apply_timer_plan carries a plan out in the order write, remove, commands. The flag on a command
 * says whether its failure fails the plan. User plans work below the given home folder and machine
 * plans use fixed system paths. The presence checks read their paths from these plans too, so a
 * changed path also changes what counts as installed.
 */
#include "plumewise/core/managed/managed_timer.hpp"

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

// Paths and the program become text with their invalid characters replaced.
std::string text_of(const fs::path& path) { return foundation::text::to_utf8_lossy(path.string()); }

fs::path user_systemd_folder(const fs::path& home) { return home / ".config/systemd/user"; }
fs::path user_launchd_file(const fs::path& home) { return home / "Library/LaunchAgents" / (launchd_label() + ".plist"); }
fs::path user_task_file(const fs::path& home) { return home / "AppData/Local/plumewise/managed-apply-task.xml"; }

// Units in this folder are offered to the service manager of each user, not to the system's own.
const fs::path kMachineSystemdFolder = "/etc/systemd/user";
const std::string kMachineTaskName = "\\Plumewise\\managed-apply";
const fs::path kMachineTaskFile = "C:\\ProgramData\\plumewise\\managed-apply-task.xml";

std::vector<TimerFile> systemd_files(const fs::path& folder, const fs::path& program) {
    return {{folder / systemd_service_unit_name(), systemd_service_unit(text_of(program))},
            {folder / systemd_timer_unit_name(), systemd_timer_unit()}};
}

// schtasks reads the definition from the file, so the plan has to write that file first. /F
// replaces a task of the same name, which lets an install be repeated.
TimerCommand create_task(const std::string& name, const fs::path& file) {
    return {{"schtasks", "/Create", "/TN", name, "/XML", text_of(file), "/F"}, true};
}

}  // namespace

TimerPlan user_timer_plan(TimerKind kind, const fs::path& home, const fs::path& program, std::string_view user) {
    switch (kind) {
        case TimerKind::Systemd:
            // The reload comes first, since the manager doesn't see new or changed unit files
            // until then. --now starts the timer at once instead of at the next login.
            return {.write = systemd_files(user_systemd_folder(home), program),
                    .commands = {{{"systemctl", "--user", "daemon-reload"}, true},
                                 {{"systemctl", "--user", "enable", "--now", systemd_timer_unit_name()}, true}}};
        case TimerKind::Launchd: {
            const fs::path file = user_launchd_file(home);
            // Unloading makes room for the new definition. On a first install there is nothing to
            // unload, so that command may fail. With -w, load also lifts a disabled mark.
            return {.write = {{file, launchd_agent_plist(text_of(program))}},
                    .commands = {{{"launchctl", "unload", text_of(file)}, false},
                                 {{"launchctl", "load", "-w", text_of(file)}, true}}};
        }
        case TimerKind::ScheduledTask: {
            const fs::path file = user_task_file(home);
            // Naming the user ties both the logon trigger and the account the task runs as to that
            // user.
            return {.write = {{file, scheduled_task_xml(text_of(program), std::string(user))}},
                    .commands = {create_task(user_task_name(user), file)}};
        }
    }
    // A kind that no case handles gives an empty plan, which apply_timer_plan reports as a success
    // without doing anything.
    return {};
}

// The program affects only the file contents, never the paths; machine_timer_present relies on
// this.
TimerPlan machine_timer_plan(TimerKind kind, const fs::path& program) {
    switch (kind) {
        case TimerKind::Systemd:
            // --global enables the timer for later logins. It starts nothing in sessions that are
            // already running.
            return {.write = systemd_files(kMachineSystemdFolder, program),
                    .commands = {{{"systemctl", "--global", "enable", systemd_timer_unit_name()}, true}}};
        case TimerKind::Launchd:
            // No command is needed, because launchd loads the agents in this folder when a user
            // logs in.
            return {.write = {{fs::path("/Library/LaunchAgents") / (launchd_label() + ".plist"),
                               launchd_agent_plist(text_of(program))}}};
        case TimerKind::ScheduledTask:
            return {.write = {{kMachineTaskFile, scheduled_task_xml(text_of(program), std::nullopt)}},
                    .commands = {create_task(kMachineTaskName, kMachineTaskFile)}};
    }
    return {};
}

// timer_installed looks for the files listed under `remove`, so the list has to match what
// user_timer_plan writes for the same kind. No command here is required: a timer that was never
// enabled must not make the removal fail.
TimerPlan user_timer_removal_plan(TimerKind kind, const fs::path& home, std::string_view user) {
    switch (kind) {
        case TimerKind::Systemd: {
            const fs::path folder = user_systemd_folder(home);
            return {.remove = {folder / systemd_timer_unit_name(), folder / systemd_service_unit_name()},
                    .commands = {{{"systemctl", "--user", "disable", "--now", systemd_timer_unit_name()}, false},
                                 {{"systemctl", "--user", "daemon-reload"}, false}}};
        }
        case TimerKind::Launchd: {
            const fs::path file = user_launchd_file(home);
            return {.remove = {file}, .commands = {{{"launchctl", "unload", "-w", text_of(file)}, false}}};
        }
        case TimerKind::ScheduledTask:
            return {.remove = {user_task_file(home)},
                    .commands = {{{"schtasks", "/Delete", "/TN", user_task_name(user), "/F"}, false}}};
    }
    return {};
}

std::string describe_timer(TimerKind kind, std::string_view user) {
    switch (kind) {
        case TimerKind::Systemd: return "systemd user timer " + systemd_timer_unit_name();
        case TimerKind::Launchd: return "launchd agent " + launchd_label();
        case TimerKind::ScheduledTask: return "scheduled task " + user_task_name(user);
    }
    return {};
}

}  // namespace plumewise::core::managed
