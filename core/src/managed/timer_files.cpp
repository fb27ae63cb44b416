/*
 * Builds the names and the text of the background timer's files for systemd, launchd and the
 * Windows task scheduler. The builders return strings and touch no files. Program paths and user
 * names are escaped for the target format through `replaced` before they go into the text. The
 * result stays in the caller's encoding until encode_timer_file gives it the bytes the platform
 * expects, which has to happen before it is written.
 */
#include "plumewise/core/managed/managed_timer.hpp"

#include "plumewise/foundation/text/utf16.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::managed {

namespace {

// Lines joined, each ended by a line feed.
std::string lines(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view line : parts) {
        text += line;
        text += '\n';
    }
    return text;
}

// Each character is looked up once and its replacement is never looked at again, so the order of
// the table doesn't matter as long as no character is listed twice. The tables here list ASCII
// characters only, so the bytes of a longer UTF-8 character pass through unchanged.
std::string replaced(std::string_view text, std::initializer_list<std::pair<char, std::string_view>> table) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        bool done = false;
        for (const auto& [from, to] : table) {
            if (c == from) {
                out += to;
                done = true;
                break;
            }
        }
        if (!done) out += c;
    }
    return out;
}

// systemd reads `\` as an escape, `%` as a specifier and `$` as a variable inside ExecStart, so
// each is doubled along with the quote, or a path holding one would start another program.
std::string systemd_quoted(std::string_view program) {
    // The path /opt/a$b 50%/run becomes "/opt/a$$b 50%%/run", where the outer quotes keep the
    // space from splitting it into two arguments.
    return "\"" + replaced(program, {{'"', "\\\""}, {'\\', "\\\\"}, {'%', "%%"}, {'$', "$$"}}) + "\"";
}

// Ten minutes as an ISO 8601 duration: the fixed wait after logon, and the upper bound of the
// random wait in the hourly trigger.
constexpr std::string_view kTaskDelay = "PT10M";

}  // namespace

// The choice is made when compiling, and an empty result means the platform has no timer support.
// The builders below are compiled everywhere, so the text for one platform can be built on
// another.
std::optional<TimerKind> platform_timer_kind() {
#if defined(_WIN32)
    return TimerKind::ScheduledTask;
#elif defined(__APPLE__)
    return TimerKind::Launchd;
#elif defined(__linux__)
    return TimerKind::Systemd;
#else
    return std::nullopt;
#endif
}

// The two units have to share their base name: the timer doesn't say which unit to start, and
// systemd then starts the service of the same name.
std::string systemd_timer_unit_name() { return std::string(kTimerUnitBaseName) + ".timer"; }
std::string systemd_service_unit_name() { return std::string(kTimerUnitBaseName) + ".service"; }
std::string launchd_label() { return std::string(kProductReverseDomain) + ".managed-apply"; }

std::string user_task_name(std::string_view user) {
    std::string name = "\\Plumewise\\managed-apply-";
    std::size_t pos = 0;
    while (pos < user.size()) {
        // One "-" per character, however many bytes it takes; an ill-formed byte counts as one.
        const std::optional<char32_t> c = foundation::text::next_code_point(user, pos);
        // Without this step an ill-formed byte would be read again and again and the loop would
        // not end.
        if (!c) ++pos;
        const bool kept = c && ((*c >= U'a' && *c <= U'z') || (*c >= U'A' && *c <= U'Z') || (*c >= U'0' && *c <= U'9'));
        // Only ASCII letters and digits are kept, so the cast loses nothing. The user "dev.ops é"
        // gives a name ending in "dev-ops--": the dot, the space and the accented letter each
        // become one dash.
        name += kept ? static_cast<char>(*c) : '-';
    }
    return name;
}

std::string xml_escape_task_text(std::string_view text) {
    // "&" first, so the entities added for the others are not escaped again.
    return replaced(text, {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}});
}

std::string systemd_service_unit(std::string_view program) {
    const std::string exec = "ExecStart=" + systemd_quoted(program) + " managed apply";
    // There is no [Install] section because the service isn't enabled itself; the timer starts it.
    return lines({"[Unit]", "Description=Apply the Plumewise managed state", "", "[Service]", "Type=oneshot", exec});
}

std::string systemd_timer_unit() {
    // OnUnitActiveSec counts from the last run, so it can't cause the first one. The two 2min
    // lines do that, counting from the start of the user's service manager and from the activation
    // of the timer. The random delay adds up to 600 seconds, so the first run comes roughly 2 to
    // 12 minutes after login.
    return lines({"[Unit]", "Description=Apply the Plumewise managed state at login and hourly", "", "[Timer]",
                  "OnStartupSec=2min", "OnActiveSec=2min", "OnUnitActiveSec=1h", "RandomizedDelaySec=600", "",
                  "[Install]", "WantedBy=timers.target"});
}

std::string launchd_agent_plist(std::string_view program) {
    const std::string doctype = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"" + std::string(kPropertyListDtd) + "\">";
    const std::string label = "\t<string>" + launchd_label() + "</string>";
    // launchd takes each argument as a string of its own, so the path needs XML escaping but no
    // quoting for spaces.
    const std::string program_line = "\t\t<string>" + xml_escape_task_text(program) + "</string>";
    return lines({R"(<?xml version="1.0" encoding="UTF-8"?>)", doctype, R"(<plist version="1.0">)", "<dict>",
                  "\t<key>Label</key>", label, "\t<key>ProgramArguments</key>", "\t<array>", program_line,
                  "\t\t<string>managed</string>", "\t\t<string>apply</string>", "\t\t<string>--timer</string>",
                  "\t</array>", "\t<key>RunAtLoad</key>", "\t<true/>", "\t<key>StartInterval</key>",
                  "\t<integer>3600</integer>", "\t<key>ProcessType</key>", "\t<string>Background</string>", "</dict>",
                  "</plist>"});
}

std::string scheduled_task_xml(std::string_view program, const std::optional<std::string>& user) {
    const std::string delay(kTaskDelay);
    const std::string task = "<Task version=\"1.2\" xmlns=\"" + std::string(kTaskXmlNamespace) + "\">";
    // Without a UserId the trigger fires at the logon of any user.
    const std::string logon_user = user ? "<UserId>" + xml_escape_task_text(*user) + "</UserId>" : "";
    // With a user, the task runs as that user and only in a logged-on session. Without one, it
    // runs for members of the built-in Users group, given by its SID because the group's name
    // differs between Windows languages.
    const std::string principal =
        user ? "<Principal id=\"Author\"><UserId>" + xml_escape_task_text(*user) +
                   "</UserId><LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal>"
             : "<Principal id=\"Author\"><GroupId>S-1-5-32-545</GroupId><RunLevel>LeastPrivilege</RunLevel></Principal>";
    const std::string logon = "<LogonTrigger><Enabled>true</Enabled>" + logon_user + "<Delay>" + delay + "</Delay></LogonTrigger>";
    // The start lies in the past on a full hour and the repetition has no end, so a run is due at
    // each full hour. One due at 14:00 starts between 14:00 and 14:10.
    const std::string hourly =
        "<TimeTrigger><Enabled>true</Enabled><StartBoundary>2000-01-01T00:00:00</StartBoundary><Repetition><Interval>PT1H"
        "</Interval></Repetition><RandomDelay>" + delay + "</RandomDelay></TimeTrigger>";
    const std::string action = "<Actions Context=\"Author\"><Exec><Command>" + xml_escape_task_text(program) +
                               "</Command><Arguments>managed apply</Arguments></Exec></Actions>";
    // The declaration says UTF-16, so this text is right only once encode_timer_file has converted
    // it. IgnoreNew drops a run that falls due while the previous one is still going.
    return lines({R"(<?xml version="1.0" encoding="UTF-16"?>)", task,
                  "<RegistrationInfo><Description>Apply the Plumewise managed state at logon and hourly</Description>"
                  "</RegistrationInfo>",
                  "<Triggers>", logon, hourly, "</Triggers>", "<Principals>" + principal + "</Principals>",
                  "<Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><DisallowStartIfOnBatteries>"
                  "false</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"
                  "<StartWhenAvailable>true</StartWhenAvailable><Hidden>true</Hidden></Settings>",
                  action, "</Task>"});
}

std::string encode_timer_file(TimerKind kind, std::string_view contents) {
    if (kind == TimerKind::ScheduledTask) return foundation::text::utf16le_with_bom(contents);
    return std::string(contents);
}

}  // namespace plumewise::core::managed
