#pragma once

// Carrying a timer plan out: its files written and removed, its commands run through a runner
// that the program backs with the real system and tests with a recording double.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/managed/managed_timer.hpp"

namespace plumewise::core::managed {

/// Runs one command; gives its error text, or none when it succeeded.
using TimerCommandRunner = std::function<std::optional<std::string>(const std::vector<std::string>& args)>;
/// Whether a file is there; the machine-wide paths are only ever looked at through it.
using FileExists = std::function<bool(const std::filesystem::path&)>;

/// How long run_system_command waits before it kills the command.
inline constexpr std::chrono::milliseconds kSystemCommandLimit{60'000};

/// Writes, then removes, then runs the plan's commands, stopping at the first failure with its
/// text; nothing done before a failure is undone. A failed command that isn't required is passed
/// over. Gives none on success.
std::optional<std::string> apply_timer_plan(const TimerCommandRunner& runner, TimerKind kind, const TimerPlan& plan);

/// Runs `args` without a shell, all three streams on the null device, in this process's
/// environment, and waits at most `time_limit`, then kills it. Gives none on success, else
/// "empty command", "couldn't start: <error>", "exited with exit code: N" or "didn't finish
/// within N seconds".
std::optional<std::string> run_system_command(const std::vector<std::string>& args,
                                              std::chrono::milliseconds time_limit = kSystemCommandLimit);

/// "exit code: N", with a code whose top bit is set (a negative 32-bit value) as "0x" and
/// lower-case hexadecimal digits.
std::string describe_exit_code(std::int32_t code);

/// A time limit in messages: "30 seconds", or "250 milliseconds" when not whole seconds.
std::string time_limit_text(std::chrono::milliseconds limit);

/// Whether anything is at `path`, a dangling link included.
bool path_exists(const std::filesystem::path& path);

/// Whether a file of the machine-wide plan is there; always false for ScheduledTask, whose
/// machine-wide task never stands in for the per-user one.
bool machine_timer_present(TimerKind kind, const FileExists& exists = path_exists);

/// Whether a file of the per-user removal plan is there.
bool timer_installed(TimerKind kind, const std::filesystem::path& home, std::string_view user,
                     const FileExists& exists = path_exists);

}  // namespace plumewise::core::managed
