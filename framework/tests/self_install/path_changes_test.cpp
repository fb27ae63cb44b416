/*
 * Tests whether an install folder gets added to PATH, what the user is told about it, and the two
 * edits behind it: a registry value on Windows, shell start-up files elsewhere.
 * decide_and_edit_path applies the rules and, if they allow it, makes the edit; path_report_lines
 * turns its decision into the text compared here. The rules and the text forms are checked in
 * tables. The Windows edit works on an in-memory registry, and the POSIX edit writes to a scratch
 * home whose profile is then read by a real shell.
 */
#include "plumewise/framework/self_install/path_changes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory_registry.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Platform, variables, home and terminal state come from the arguments and not from the host, so
// one machine can exercise the rules of both platforms.
SelfInstallContext context_on(foundation::platform::Platform platform, std::map<std::string, std::string> variables, fs::path home,
                              bool terminal) {
    SelfInstallContext context;
    context.app_name = "plumewise";
    context.environment = {.platform = platform, .variables = std::move(variables)};
    context.home_dir = std::move(home);
    context.stdout_is_terminal = terminal;
    return context;
}

// Rows with two triggers show the precedence: --system beats --unmanaged, that beats
// --no-modify-path, and that beats CI. The hint goes away once the folder is on PATH, as "CI" and
// "CI on PATH" show.
TEST(PathDecision, TheFirstRuleThatAppliesWinsAndTheHintFollowsIt) {
    const fs::path bin = "/home/ann/.local/bin";
    const std::string hint = "  to use it in this shell now: export PATH=\"$HOME/.local/bin:$PATH\"";
    const struct {
        const char* what;
        PathOptions options;
        // PATH in here decides whether the folder counts as present, and an entry with a trailing
        // slash still matches. An empty CI counts as not set.
        std::map<std::string, std::string> variables;
        bool terminal;
        std::vector<std::string> lines;
    } cases[] = {
        {"system", {.system = true, .unmanaged = true}, {{"CI", "1"}}, true,
         {"PATH: not modified (--system: the system PATH is the administrator's)", hint}},
        {"system on PATH", {.system = true}, {{"PATH", "/usr/bin:/home/ann/.local/bin/"}}, false,
         {"PATH: /home/ann/.local/bin is already on PATH"}},
        {"unmanaged", {.unmanaged = true, .no_modify_path = true}, {}, true,
         {"PATH: not modified (--unmanaged)", hint}},
        {"no-modify-path", {.no_modify_path = true}, {{"CI", "true"}}, true,
         {"PATH: not modified (--no-modify-path)", hint}},
        {"CI", {}, {{"CI", "true"}}, true, {"PATH: not modified (CI is set)", hint}},
        {"CI on PATH", {}, {{"CI", "true"}, {"PATH", bin.string()}}, true, {"PATH: not modified (CI is set)"}},
        {"empty CI, redirected", {}, {{"CI", ""}}, false, {"PATH: not modified (stdout is not a terminal)", hint}},
        {"terminal on PATH", {}, {{"PATH", bin.string()}}, true, {"PATH: /home/ann/.local/bin is already on PATH"}},
    };
    for (const auto& c : cases) {
        const SelfInstallContext context = context_on(foundation::platform::Platform::Linux, c.variables, "/home/ann", c.terminal);
        // No row meets all the conditions for an edit, so nothing is written and no registry needs
        // to be passed.
        const PathDecision decision = decide_and_edit_path(context, bin, c.options, std::nullopt);
        EXPECT_EQ(path_report_lines(decision, bin), c.lines) << c.what;
    }
}

// Two quoting styles are expected. A plain folder goes in double quotes, where $HOME and $PATH
// expand. One containing `$`, a backtick or a quote goes in single quotes, with the PATH variable
// kept outside them so that it still expands. A quote within is written `'\''` for sh and doubled
// for PowerShell.
TEST(PathDecision, TheHintNeverLetsTheShellExpandTheFolder) {
    const struct {
        foundation::platform::Platform platform;
        // /home/annex/bin keeps its full path: the home folder /home/ann is replaced by $HOME as a
        // whole path component, not as a text prefix.
        fs::path bin;
        const char* line;
    } cases[] = {
        {foundation::platform::Platform::Linux, "/home/ann/.local/bin", "export PATH=\"$HOME/.local/bin:$PATH\""},
        {foundation::platform::Platform::Linux, "/home/ann", "export PATH=\"$HOME:$PATH\""},
        {foundation::platform::Platform::Linux, "/home/annex/bin", "export PATH=\"/home/annex/bin:$PATH\""},
        {foundation::platform::Platform::Linux, "/home/ann/a$b", "export PATH='/home/ann/a$b':\"$PATH\""},
        {foundation::platform::Platform::Linux, "/srv/it's `x`", "export PATH='/srv/it'\\''s `x`':\"$PATH\""},
        {foundation::platform::Platform::Windows, "C:\\Users\\Ann\\.local\\bin", "$env:Path = \"C:\\Users\\Ann\\.local\\bin;$env:Path\""},
        {foundation::platform::Platform::Windows, "C:\\Ann's $x", "$env:Path = 'C:\\Ann''s $x;' + $env:Path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_path_line(context_on(c.platform, {}, "/home/ann", false), c.bin), c.line) << c.bin;
    }
}

// The normal form expands %NAME%, turns slashes into backslashes, lower-cases the text, and trims
// outer spaces and trailing backslashes.
TEST(UserPath, EntriesAreComparedInTheirNormalForm) {
    // Knows a single variable. An unknown name stays in the entry with its percent signs, as in
    // `%UNSET%\x`.
    const VariableLookup lookup = [](std::string_view name) -> std::optional<std::string> {
        if (name == "USERPROFILE") return "C:\\Users\\Ann";
        return std::nullopt;
    };
    const struct {
        const char* entry;
        // In `a%%b%USERPROFILE%` the doubled percent is kept and the variable after it is still
        // expanded. A lone percent, as in `50%/x`, stays too.
        const char* form;
    } cases[] = {
        {" %USERPROFILE%/.local/BIN/ ", "c:\\users\\ann\\.local\\bin"},
        {"%UNSET%\\x", "%unset%\\x"},
        {"a%%b%USERPROFILE%", "a%%bc:\\users\\ann"},
        {"50%/x", "50%\\x"},
        {"C:\\\\", "c:"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_path_entry(c.entry, lookup), c.form) << c.entry;
    // The second and third entries name the folder in different spellings and both go. The
    // survivors keep their original text; the normal form serves only for comparing.
    EXPECT_THAT(filter_user_path_entries({"C:\\A", "%USERPROFILE%\\bin\\", "c:/users/ann/bin", "D:\\"},
                                         "C:\\Users\\Ann\\bin", lookup),
                ElementsAre("C:\\A", "D:\\"));
}

// Splits each unit into two bytes, low byte first, as the registry stores strings: `a` becomes 61
// 00. No terminator is added, so callers append u'\0' where they expect one.
std::vector<std::uint8_t> utf16(std::u16string_view text) {
    std::vector<std::uint8_t> data;
    for (const char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xff));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return data;
}

// The Windows edit on the in-memory registry.
class WindowsPathEditTest : public ::testing::Test {
protected:
    // The key has to exist beforehand, since MemoryRegistry refuses to set a value under an
    // unknown key.
    WindowsPathEditTest() { registry_.keys["Environment"]; }

    // Gives the report as one string, or the error's code and message. With default options, a
    // terminal and no CI variable, the decision gets as far as the registry.
    std::string edit() {
        try {
            const PathDecision decision =
                decide_and_edit_path(context_, bin_, {}, WindowsPathSeams{registry_, broadcast_});
            std::string lines;
            for (const std::string& line : path_report_lines(decision, bin_)) lines += line + "\n";
            return lines;
        } catch (const SelfInstallError& error) {
            return std::string(error.code()) + ": " + error.what();
        }
    }

    // Writes to the map directly, so test setup neither shows up in registry_.writes nor depends
    // on fail_set.
    void set_path(std::uint32_t type, std::u16string_view text) {
        registry_.keys["Environment"]["Path"] = {type, utf16(text)};
    }
    // operator[] creates an empty value when there is none, so this cannot be used to test for
    // absence.
    test::MemoryRegistry::Value path_value() { return registry_.keys["Environment"]["Path"]; }

    // Fixes the profile folder in the process environment while a test runs; context_ carries no
    // variables of its own.
    testing::ScopedEnv profile_{"USERPROFILE", "C:\\Users\\Ann"};
    fs::path bin_ = "C:\\Users\\Ann\\.local\\bin";
    SelfInstallContext context_ = context_on(foundation::platform::Platform::Windows, {}, "C:\\Users\\Ann", true);
    // Must come before broadcast_, which is built with a pointer to it.
    test::MemoryRegistry registry_;
    test::CountingBroadcast broadcast_{registry_};
};

TEST_F(WindowsPathEditTest, AnEntryNamingTheFolderInAnyFormCountsAsPresent) {
    set_path(kRegExpandSz, u"C:\\Tools;%USERPROFILE%/.local/BIN/");
    // The stored value has the folder but the context has no PATH, so the text says "already set
    // up" rather than "already on PATH", and the hint is still given.
    EXPECT_EQ(edit(), "PATH: C:\\Users\\Ann\\.local\\bin is already set up\n"
                      "  to use it in this shell now: $env:Path = \"C:\\Users\\Ann\\.local\\bin;$env:Path\"\n");
    EXPECT_THAT(registry_.writes, IsEmpty());
    EXPECT_THAT(broadcast_.writes_before, IsEmpty());
}

TEST_F(WindowsPathEditTest, AppendsTheFolderAsAnExpandableValueThenBroadcastsOnce) {
    // Starts as a plain string with an empty and a blank entry. The rewrite drops both and changes
    // the type, giving `a;b;` followed by the folder.
    set_path(kRegSz, u"a;;b; ");
    EXPECT_EQ(edit(), "PATH: added C:\\Users\\Ann\\.local\\bin via:\n"
                      "  HKCU\\Environment\\Path += C:\\Users\\Ann\\.local\\bin\n"
                      "  to use it in this shell now: $env:Path = \"C:\\Users\\Ann\\.local\\bin;$env:Path\"\n");
    EXPECT_EQ(path_value().type, kRegExpandSz);
    EXPECT_EQ(path_value().data, utf16(std::u16string(u"a;b;C:\\Users\\Ann\\.local\\bin") + u'\0'));
    // One element means one broadcast, and its value 1 means that the write had already happened.
    EXPECT_THAT(broadcast_.writes_before, ElementsAre(1));
}

TEST_F(WindowsPathEditTest, AMissingValueIsCreatedAndALongOneReadWhole) {
    // There is no Path value yet; that reads as an empty list and not as a failure.
    EXPECT_THAT(edit(), ::testing::StartsWith("PATH: added"));
    EXPECT_EQ(path_value().data, utf16(std::u16string(u"C:\\Users\\Ann\\.local\\bin") + u'\0'));

    // Past the first buffer, with an unpaired surrogate and data after the terminating NUL.
    std::u16string long_value(1500, u'x');
    long_value += u";\xD800z";
    long_value += u'\0';
    long_value += u"ignored";
    set_path(kRegExpandSz, long_value);
    registry_.buffer_sizes.clear();
    // The unpaired surrogate has no UTF-8 form and becomes U+FFFD, bytes EF BF BD. Reading stops
    // at the NUL, so "ignored" is absent.
    EXPECT_EQ(read_user_path(registry_, "Environment"),
              (std::vector<std::string>{std::string(1500, 'x'), "\xEF\xBF\xBDz"}));
    // The value has 1500 + 3 + 1 + 7 = 1511 units, or 3022 bytes. The first read offers 2048 and
    // is told the real size, which the second read then uses.
    EXPECT_THAT(registry_.buffer_sizes, ElementsAre(2048, long_value.size() * 2));
}

TEST_F(WindowsPathEditTest, ARegistryFailureStopsWithNothingWritten) {
    set_path(kRegExpandSz, u"a");
    // Reading still works, so it is the write that fails; with nothing changed, no broadcast may
    // follow.
    registry_.fail_set = true;
    EXPECT_EQ(edit(), "SI006: cannot add to the user Path C:\\Users\\Ann\\.local\\bin: Permission denied");
    EXPECT_THAT(broadcast_.writes_before, IsEmpty());
    registry_.fail_set = false;
    registry_.fail_query = true;
    EXPECT_EQ(edit(), "SI006: cannot add to the user Path C:\\Users\\Ann\\.local\\bin: Input/output error");
    registry_.fail_query = false;
    // A type number past the last defined one is refused instead of being rewritten as a string.
    set_path(kRegLastDefinedType + 1, u"a");
    EXPECT_EQ(edit(), "SI006: cannot add to the user Path C:\\Users\\Ann\\.local\\bin: Invalid argument");
    // set_path bypasses this log, so an empty list means that none of the three attempts stored
    // anything.
    EXPECT_THAT(registry_.writes, IsEmpty());
}

// The POSIX edit in a scratch home, checked by a real sh.
class PosixPathEditTest : public ::testing::Test {
protected:
    PosixPathEditTest() { fs::create_directories(bin_); }

    // Reads bin_ at the time of the call, so a test may point it at another folder first.
    std::vector<PathModification> edit() const {
        return posix_path_edit(context_on(foundation::platform::Platform::Linux, {}, home_.path(), true), bin_);
    }

    // Sources .profile twice in a shell with a minimal environment. The folder must still appear
    // once in the printed PATH, so the env file has to cope with being read repeatedly.
    std::string login_path() const {
        const testing::ProgramResult result = testing::run_program(
            {.argv = {"sh", "-c", ". \"$HOME/.profile\"; . \"$HOME/.profile\"; echo \"$PATH\""},
             .env = testing::Environment{{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}}});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }

    testing::ScratchDir home_;
    fs::path bin_ = home_.path() / ".local/bin";
};

TEST_F(PosixPathEditTest, WritesWhatIsMissingOnceAndAShellThenFindsTheFolder) {
    home_.write(".bashrc", "alias ll='ls -l'");
    fs::create_directories(home_.path() / ".config/fish");
    const std::string line = ". \"" + (bin_ / "env").string() + "\"";
    const fs::path fish = home_.path() / ".config/fish/conf.d/plumewise.fish";
    // The env file comes first, then the start-up files that source it. .profile is created
    // although it was absent, while .zshenv is not.
    EXPECT_THAT(edit(), ElementsAre(PathModification(EnvFileEdit{bin_ / "env"}),
                                    PathModification(RcLineEdit{home_.path() / ".profile", line}),
                                    PathModification(RcLineEdit{home_.path() / ".bashrc", line}),
                                    PathModification(FishConfEdit{fish})));
    // The file had no final newline, so one is put in before the new line; otherwise the alias and
    // the new command would run together.
    EXPECT_EQ(testing::read_file(home_.path() / ".bashrc"), "alias ll='ls -l'\n" + line + "\n");
    EXPECT_FALSE(fs::exists(home_.path() / ".zshenv"));
    EXPECT_EQ(login_path(), bin_.string() + ":/usr/bin:/bin\n");

    // An unusual mode makes a needless rewrite visible: the second edit must find everything in
    // place, report nothing, and leave both text and permissions alone.
    fs::permissions(home_.path() / ".profile", fs::perms(0600));
    EXPECT_THAT(edit(), IsEmpty());
    EXPECT_EQ(testing::read_file(home_.path() / ".profile"), line + "\n");
    EXPECT_EQ(fs::status(home_.path() / ".profile").permissions(), fs::perms(0600));
}

TEST_F(PosixPathEditTest, AFolderTheShellWouldExpandIsQuotedLiterally) {
    bin_ = home_.path() / "a$b 'c'";
    fs::create_directories(bin_);
    const std::vector<PathModification> records = edit();
    // This home has no .bashrc and no fish folder, which leaves the env file and .profile. ASSERT
    // stops the test before records[1] could be read out of range.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::get<RcLineEdit>(records[1]).line, ". '" + home_.path().string() + "/a$b '\\''c'\\''/env'");
    EXPECT_EQ(login_path(), bin_.string() + ":/usr/bin:/bin\n");
}

TEST_F(PosixPathEditTest, ALinkedStartUpFileIsEditedWhereItPoints) {
    const fs::path real = home_.write("dotfiles/profile", "# mine\n");
    fs::create_symlink(real, home_.path() / ".profile");
    edit();
    // Writing a new file over the link would leave the target unchanged, so the link and the text
    // behind it are both checked.
    EXPECT_TRUE(fs::is_symlink(home_.path() / ".profile"));
    EXPECT_EQ(testing::read_file(real), "# mine\n. \"" + (bin_ / "env").string() + "\"\n");
}

}  // namespace
}  // namespace plumewise::framework::self_install
