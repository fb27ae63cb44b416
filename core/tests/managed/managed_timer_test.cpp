/*
 * Pins the text of the timer files for systemd, launchd and the Windows task scheduler, and the
 * plans that install or remove them. Golden files hold the full texts, while the other tests cover
 * what those don't vary: escaping of program paths, task names and file encoding. The plans are
 * compared as plain data, paths and command lines in order, so no timer is touched on the machine
 * that runs the tests.
 */
#include "plumewise/core/managed/managed_timer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/testing/golden.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;

// Returns the lines without their line feeds and also checks that the text ends with one. For
// "a\nb\n" the search stops with start at 4, the size of the text. For "a\nb" it stops at 2 of 3,
// which fails the check and leaves "b" out of the result.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the text ends with a line feed";
    return lines;
}

TEST(ManagedTimerFiles, TheFourFilesAreExact) {
    const std::string program = "/opt/pw/plumewise";
    testing::expect_golden(systemd_service_unit(program), "managed_timer_systemd_service.txt");
    testing::expect_golden(systemd_timer_unit(), "managed_timer_systemd_timer.txt");
    testing::expect_golden(launchd_agent_plist(program), "managed_timer_launchd_plist.txt");
    testing::expect_golden(scheduled_task_xml(program, "Jane Doe.2"), "managed_timer_task_user.txt");
    // nullopt gives the task for the whole machine, where a name gives one user's task.
    testing::expect_golden(scheduled_task_xml(program, std::nullopt), "managed_timer_task_machine.txt");

    EXPECT_EQ(lines_of(systemd_service_unit(program)).size(), 6u);
    EXPECT_EQ(lines_of(systemd_timer_unit()).size(), 11u);
    EXPECT_EQ(lines_of(launchd_agent_plist(program)).size(), 21u);
    EXPECT_EQ(lines_of(scheduled_task_xml(program, "u")).size(), 11u);
}

TEST(ManagedTimerFiles, ProgramPathsAreEscapedForEachFormat) {
    struct Case {
        std::string program;
        // In a unit file a quote and a backslash take a backslash, while % and $ are doubled,
        // because systemd would otherwise expand them. So /o%h/$HOME\x becomes /o%%h/$$HOME\\x
        // inside the quotes.
        std::string exec_start;  // the unit's ExecStart value
        // XML needs other escapes: &, <, > and the double quote are replaced, while %, $, the
        // backslash and the apostrophe stay. A path that already contains &lt; becomes &amp;lt;,
        // so it reads back as the same path.
        std::string xml;         // the plist's and the task's program text
    };
    const Case cases[] = {
        {"/opt/a&b", R"("/opt/a&b" managed apply)", "/opt/a&amp;b"},
        {R"(/opt/"q")", R"("/opt/\"q\"" managed apply)", "/opt/&quot;q&quot;"},
        {R"(/o%h/$HOME\x)", R"("/o%%h/$$HOME\\x" managed apply)", R"(/o%h/$HOME\x)"},
        {"/<a>/it's", R"("/<a>/it's" managed apply)", "/&lt;a&gt;/it's"},
        {"/&lt;", R"("/&lt;" managed apply)", "/&amp;lt;"},
    };
    for (const Case& c : cases) {
        // ExecStart has to stay the last line of the unit for this check to find it.
        EXPECT_EQ(lines_of(systemd_service_unit(c.program)).back(), "ExecStart=" + c.exec_start) << c.program;
        EXPECT_EQ(lines_of(launchd_agent_plist(c.program))[8], "\t\t<string>" + c.xml + "</string>") << c.program;
        EXPECT_NE(scheduled_task_xml(c.program, "u").find("<Command>" + c.xml + "</Command>"), std::string::npos) << c.program;
    }
}

TEST(ManagedTimerFiles, TaskNamesReplaceEachOtherCharacterWhileTheXmlKeepsTheName) {
    struct Case {
        std::string user;
        std::string name;
    };
    // One dash stands for one character, not one byte: the two bytes of the accented letter give a
    // single dash, as do the four bytes of the emoji. Neighbouring dashes aren't merged, so that
    // letter and the underscore after it give two. An empty user leaves the name ending in a dash.
    const Case cases[] = {
        {"Jane Doe.2", "\\Plumewise\\managed-apply-Jane-Doe-2"},
        {"", "\\Plumewise\\managed-apply-"},
        {"Jos\xC3\xA9_x", "\\Plumewise\\managed-apply-Jos--x"},
        {"a\xF0\x9F\x98\x80z", "\\Plumewise\\managed-apply-a-z"},
    };
    for (const Case& c : cases) EXPECT_EQ(user_task_name(c.user), c.name) << c.user;

    // Inside the XML the user must keep the real name, spaces and dots included, with only the XML
    // escapes applied. It stands in two places, the logon trigger and the principal.
    const std::string xml = scheduled_task_xml("/p", "Jane Doe.2 & <co>");
    EXPECT_NE(xml.find("<LogonTrigger><Enabled>true</Enabled><UserId>Jane Doe.2 &amp; &lt;co&gt;</UserId>"), std::string::npos);
    EXPECT_NE(xml.find("<Principal id=\"Author\"><UserId>Jane Doe.2 &amp; &lt;co&gt;</UserId>"), std::string::npos);
}

TEST(ManagedTimerFiles, TaskFilesAreUtf16WithAMarkAndTheOthersPlainUtf8) {
    const std::string xml = scheduled_task_xml("/opt/pw/plumewise", "Jane");
    const std::string bytes = encode_timer_file(TimerKind::ScheduledTask, xml);
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the byte order mark of little-endian UTF-16.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    // Stops the test on a wrong length, since the loop below reads bytes in pairs. The text is
    // plain ASCII, so its size in bytes is also its number of characters.
    ASSERT_EQ(bytes.size(), 2 + 2 * xml.size()) << "every basic-plane character takes two bytes";
    std::string decoded;
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        // For ASCII text in little-endian order the second byte of each pair is zero.
        EXPECT_EQ(bytes[i + 1], '\0');
        decoded += bytes[i];
    }
    EXPECT_EQ(decoded, xml);
    const std::vector<std::string> lines = lines_of(decoded);
    ASSERT_EQ(lines.size(), 11u);
    // Durations are in ISO 8601 form: PT10M is ten minutes and PT1H one hour.
    EXPECT_NE(lines[4].find("<Delay>PT10M</Delay>"), std::string::npos);
    EXPECT_NE(lines[5].find("<Interval>PT1H</Interval>"), std::string::npos);
    EXPECT_NE(lines[5].find("<RandomDelay>PT10M</RandomDelay>"), std::string::npos);

    // The first byte is already the text itself, so no byte order mark was put in front.
    EXPECT_EQ(encode_timer_file(TimerKind::Systemd, systemd_timer_unit()).front(), '[');
    EXPECT_EQ(encode_timer_file(TimerKind::Launchd, launchd_agent_plist("/p")).front(), '<');
}

// A plan as paths and commands; the contents are pinned by the golden files.
struct PlanShape {
    std::vector<fs::path> write;
    std::vector<fs::path> remove;
    std::vector<TimerCommand> commands;

    // Vectors compare element by element, so the order of files and commands counts as well as
    // their content.
    bool operator==(const PlanShape&) const = default;
};

// Leaves out the contents of the files to write and keeps their paths in plan order.
PlanShape shape(const TimerPlan& plan) {
    PlanShape result{.remove = plan.remove, .commands = plan.commands};
    for (const TimerFile& file : plan.write) result.write.push_back(file.path);
    return result;
}

TEST(ManagedTimerPlans, EachKindInstallsAndRemovesItsOwnFiles) {
    const fs::path home = "/home/jane";
    const fs::path program = "/opt/pw/plumewise";
    // Shared stem of the two unit files; the cases add .service and .timer.
    const std::string units = "/home/jane/.config/systemd/user/plumewise-managed-apply";
    const std::string plist = "/home/jane/Library/LaunchAgents/dev.plumewise.managed-apply.plist";
    const std::string task_file = "/home/jane/AppData/Local/plumewise/managed-apply-task.xml";
    const std::string task = "\\Plumewise\\managed-apply-Jane-Doe-2";
    struct Case {
        std::string name;
        TimerPlan plan;
        PlanShape expected;
    };
    // The flag after each command is true for the steps an installation depends on and false for
    // removal steps. The launchctl unload that comes before a load is false as well, as there may
    // be nothing loaded yet. A removal lists the timer before its service, the reverse of the
    // order of writing. The launchd plan for the machine has a file and no command.
    const Case cases[] = {
        {"systemd user", user_timer_plan(TimerKind::Systemd, home, program, "Jane Doe.2"),
         {.write = {units + ".service", units + ".timer"},
          .commands = {{{"systemctl", "--user", "daemon-reload"}, true},
                       {{"systemctl", "--user", "enable", "--now", "plumewise-managed-apply.timer"}, true}}}},
        {"systemd removal", user_timer_removal_plan(TimerKind::Systemd, home, "Jane Doe.2"),
         {.remove = {units + ".timer", units + ".service"},
          .commands = {{{"systemctl", "--user", "disable", "--now", "plumewise-managed-apply.timer"}, false},
                       {{"systemctl", "--user", "daemon-reload"}, false}}}},
        {"systemd machine", machine_timer_plan(TimerKind::Systemd, program),
         {.write = {"/etc/systemd/user/plumewise-managed-apply.service", "/etc/systemd/user/plumewise-managed-apply.timer"},
          .commands = {{{"systemctl", "--global", "enable", "plumewise-managed-apply.timer"}, true}}}},
        {"launchd user", user_timer_plan(TimerKind::Launchd, home, program, "Jane Doe.2"),
         {.write = {plist},
          .commands = {{{"launchctl", "unload", plist}, false}, {{"launchctl", "load", "-w", plist}, true}}}},
        {"launchd removal", user_timer_removal_plan(TimerKind::Launchd, home, "Jane Doe.2"),
         {.remove = {plist}, .commands = {{{"launchctl", "unload", "-w", plist}, false}}}},
        {"launchd machine", machine_timer_plan(TimerKind::Launchd, program),
         {.write = {"/Library/LaunchAgents/dev.plumewise.managed-apply.plist"}}},
        {"task user", user_timer_plan(TimerKind::ScheduledTask, home, program, "Jane Doe.2"),
         {.write = {task_file}, .commands = {{{"schtasks", "/Create", "/TN", task, "/XML", task_file, "/F"}, true}}}},
        {"task removal", user_timer_removal_plan(TimerKind::ScheduledTask, home, "Jane Doe.2"),
         {.remove = {task_file}, .commands = {{{"schtasks", "/Delete", "/TN", task, "/F"}, false}}}},
        {"task machine", machine_timer_plan(TimerKind::ScheduledTask, program),
         {.write = {"C:\\ProgramData\\plumewise\\managed-apply-task.xml"},
          .commands = {{{"schtasks", "/Create", "/TN", "\\Plumewise\\managed-apply", "/XML",
                         "C:\\ProgramData\\plumewise\\managed-apply-task.xml", "/F"},
                        true}}}},
    };
    // EXPECT_TRUE on == instead of EXPECT_EQ, so a failure is told apart by the case name alone.
    for (const Case& c : cases) EXPECT_TRUE(shape(c.plan) == c.expected) << c.name;

    // shape() dropped the contents, so the two task plans are checked here: the user's plan must
    // carry the user's name into the XML and the machine's must not.
    EXPECT_EQ(user_timer_plan(TimerKind::ScheduledTask, home, program, "Jane Doe.2").write[0].contents,
              scheduled_task_xml("/opt/pw/plumewise", "Jane Doe.2"));
    EXPECT_EQ(machine_timer_plan(TimerKind::ScheduledTask, program).write[0].contents,
              scheduled_task_xml("/opt/pw/plumewise", std::nullopt));
}

TEST(ManagedTimerPlans, DescriptionsNameTheTimer) {
    // The user name makes no difference for systemd and launchd, whose timers have one fixed name.
    // Only the scheduled task carries it, in the same dashed form that user_task_name gives.
    EXPECT_EQ(describe_timer(TimerKind::Systemd, "Jane Doe.2"), "systemd user timer plumewise-managed-apply.timer");
    EXPECT_EQ(describe_timer(TimerKind::Launchd, "Jane Doe.2"), "launchd agent dev.plumewise.managed-apply");
    EXPECT_EQ(describe_timer(TimerKind::ScheduledTask, "Jane Doe.2"), "scheduled task \\Plumewise\\managed-apply-Jane-Doe-2");
#if defined(__linux__)
    // The kind depends on the platform the tests are built for, so it is checked only where the
    // answer is known to be systemd.
    EXPECT_EQ(platform_timer_kind(), TimerKind::Systemd);
#endif
}

}  // namespace
}  // namespace plumewise::core::managed
