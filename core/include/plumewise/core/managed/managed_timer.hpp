#pragma once

// The scheduled apply timer as data: which files the platform's scheduler needs, their exact
// text, and the commands that register or unregister them. Every kind is a pure function of
// `TimerKind`, so all three are built and checked on any platform.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::managed {

enum class TimerKind {
    Systemd,        ///< Linux: systemd user units
    Launchd,        ///< macOS: a launchd agent
    ScheduledTask,  ///< Windows: a task of the task scheduler
};

/// The scheduler of the platform this program is built for; none where there is no kind.
std::optional<TimerKind> platform_timer_kind();

/// One file to create or replace.
struct TimerFile {
    std::filesystem::path path;
    std::string contents;  ///< UTF-8; encoded for the kind when written

    bool operator==(const TimerFile&) const = default;
};

/// One program to run; a failure of a `required` one fails the plan.
struct TimerCommand {
    std::vector<std::string> args;  ///< program first, found on the PATH
    bool required = false;

    bool operator==(const TimerCommand&) const = default;
};

/// What one install or removal does, in this order.
struct TimerPlan {
    std::vector<TimerFile> write;
    std::vector<std::filesystem::path> remove;
    std::vector<TimerCommand> commands;

    bool operator==(const TimerPlan&) const = default;
};

inline constexpr std::string_view kTimerUnitBaseName = "plumewise-managed-apply";
/// The product's reverse-domain identifier, the start of the launchd label.
inline constexpr std::string_view kProductReverseDomain = "dev.plumewise";
/// The system identifier of the property-list DTD, as Apple publishes it.
inline constexpr std::string_view kPropertyListDtd = "http://www.apple.com/DTDs/PropertyList-1.0.dtd";
/// The XML namespace of task definitions, as Microsoft publishes it.
inline constexpr std::string_view kTaskXmlNamespace = "http://schemas.microsoft.com/windows/2004/02/mit/task";

std::string systemd_timer_unit_name();    ///< "plumewise-managed-apply.timer"
std::string systemd_service_unit_name();  ///< "plumewise-managed-apply.service"
std::string launchd_label();              ///< the reverse-domain identifier + ".managed-apply"

/// The task folder, "managed-apply-" and `user` with every character that isn't an ASCII letter
/// or digit replaced by "-", one for one.
std::string user_task_name(std::string_view user);

/// "&", then "<", ">" and the double quote as entities; nothing else changes.
std::string xml_escape_task_text(std::string_view text);

// The four scheduler files; `program` is the program path as text.
std::string systemd_service_unit(std::string_view program);
std::string systemd_timer_unit();
std::string launchd_agent_plist(std::string_view program);
/// The per-user variant for a `user`, the machine-wide one (all local users) without.
std::string scheduled_task_xml(std::string_view program, const std::optional<std::string>& user);

/// The bytes of a plan's file as written for `kind`: UTF-16LE after a byte order mark for
/// ScheduledTask, the UTF-8 text itself otherwise.
std::string encode_timer_file(TimerKind kind, std::string_view contents);

TimerPlan user_timer_plan(TimerKind kind, const std::filesystem::path& home, const std::filesystem::path& program,
                          std::string_view user);
/// What an administrator installs for every user of the machine.
TimerPlan machine_timer_plan(TimerKind kind, const std::filesystem::path& program);
TimerPlan user_timer_removal_plan(TimerKind kind, const std::filesystem::path& home, std::string_view user);

/// The one-line name of the per-user timer, e.g. "systemd user timer plumewise-managed-apply.timer".
std::string describe_timer(TimerKind kind, std::string_view user);

}  // namespace plumewise::core::managed
