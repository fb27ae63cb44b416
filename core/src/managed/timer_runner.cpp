/*
 * Carries out timer plans and tells whether a timer is present. apply_timer_plan handles the files
 * itself and hands each command to a runner given by the caller; run_system_command reports in the
 * form such a runner needs. Failures travel as text, and an empty optional means success. The
 * presence checks build the same plans and test their paths with a function from the caller.
 */
#include "plumewise/core/managed/timer_runner.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/foundation/process/child_process.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;
namespace process = foundation::process;

namespace {

std::string shown(const fs::path& path) { return foundation::text::to_utf8_lossy(path.string()); }

std::optional<std::string> write_timer_file(TimerKind kind, const TimerFile& file) {
    std::error_code error;
    const fs::path folder = file.path.parent_path();
    // A path without a folder part skips the creation and leaves `error` clear for the next check.
    if (!folder.empty()) fs::create_directories(folder, error);
    if (error) return "can't create " + shown(folder) + ": " + error.message();
    try {
        model::write_file_atomic(file.path, encode_timer_file(kind, file.contents));
    } catch (const std::system_error& failure) {
        return "can't write " + shown(file.path) + ": " + failure.code().message();
    }
    return std::nullopt;
}

}  // namespace

// The first failure ends the plan, and the steps already done are not undone. Files are written
// before the commands run, so a command that loads a file finds it in place.
std::optional<std::string> apply_timer_plan(const TimerCommandRunner& runner, TimerKind kind, const TimerPlan& plan) {
    for (const TimerFile& file : plan.write) {
        if (std::optional<std::string> failure = write_timer_file(kind, file)) return failure;
    }
    for (const fs::path& path : plan.remove) {
        std::error_code error;
        // A file that is already gone is no error for fs::remove, so a removal can be repeated.
        fs::remove(path, error);
        if (error) return "can't remove " + shown(path) + ": " + error.message();
    }
    for (const TimerCommand& command : plan.commands) {
        std::optional<std::string> failure = runner(command.args);
        // The failure of a command that isn't required is dropped here, and the next command still
        // runs.
        if (failure && command.required) return "`" + foundation::text::join(command.args, " ") + "` failed: " + *failure;
    }
    return std::nullopt;
}

std::optional<std::string> run_system_command(const std::vector<std::string>& args, std::chrono::milliseconds time_limit) {
    if (args.empty()) return "empty command";
    // With null input a command can't hang waiting for an answer on stdin. Its output is dropped,
    // so a failure is told by how the child ended and not by what it printed.
    const process::ChildCommand command{.argv = args,
                                        .stdin_mode = process::Input::Null,
                                        .stdout_mode = process::Output::Discard,
                                        .stderr_mode = process::Output::Discard,
                                        .time_limit = time_limit};
    process::ChildResult result;
    try {
        result = process::run_child(command);
    } catch (const process::ProcessError& error) {
        return "couldn't start: " + error.error().message();
    }
    if (result.ending == process::Ending::TimedOut) return "didn't finish within " + time_limit_text(time_limit);
    // A child can end without an exit code, and then the status describes itself.
    if (result.status.code) {
        if (*result.status.code == 0) return std::nullopt;
        return "exited with " + describe_exit_code(*result.status.code);
    }
    return "exited with " + result.status.describe();
}

std::string time_limit_text(std::chrono::milliseconds limit) {
    // 30000 gives "30 seconds", while 1500 is no whole number of seconds and gives "1500
    // milliseconds".
    if (limit.count() % 1000 == 0) return fmt::format("{} seconds", limit.count() / 1000);
    return fmt::format("{} milliseconds", limit.count());
}

std::string describe_exit_code(std::int32_t code) {
    if (code >= 0) return fmt::format("exit code: {}", code);
    // Windows fault codes arrive as negative numbers: -1073741819 is shown as 0xc0000005, the form
    // in which they are usually looked up.
    return fmt::format("exit code: 0x{:x}", static_cast<std::uint32_t>(code));
}

bool path_exists(const fs::path& path) {
    std::error_code error;
    // symlink_status doesn't follow links, so a dangling link counts as present. When the status
    // can't be read, the answer is false.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool machine_timer_present(TimerKind kind, const FileExists& exists) {
    if (kind == TimerKind::ScheduledTask) return false;
    // Only the paths of this plan are used, so an empty program will do.
    const TimerPlan plan = machine_timer_plan(kind, fs::path());
    return std::ranges::any_of(plan.write, [&](const TimerFile& file) { return exists(file.path); });
}

bool timer_installed(TimerKind kind, const fs::path& home, std::string_view user, const FileExists& exists) {
    const TimerPlan plan = user_timer_removal_plan(kind, home, user);
    // One file is enough, so a half-finished install also counts as installed.
    return std::ranges::any_of(plan.remove, exists);
}

}  // namespace plumewise::core::managed
