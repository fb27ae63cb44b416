#include "commands/managed/managed_environment.hpp"

#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/run_end/finish_run.hpp"
#include "plumewise/testing/detached_stand_in.hpp"
#include "plumewise/testing/ed25519_signer.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::managed {
namespace {

namespace fs = std::filesystem;
namespace mm = core::managed;

// Stands in for the lookup of the running executable: it gives a fixed path, or throws the kind of
// system error a real lookup may raise.
class FixedExe final : public foundation::platform::CurrentExe {
public:
    explicit FixedExe(bool fails) : fails_(fails) {}
    fs::path path() const override {
        if (fails_) throw std::system_error(std::make_error_code(std::errc::permission_denied), "/proc/self/exe");
        return "/opt/pw/plumewise";
    }

private:
    bool fails_;
};

// The platform record holds a plain pointer to one of these, so they live at namespace scope and
// outlast every ScratchPlatform.
const FixedExe kExe(false);
const FixedExe kFailingExe(true);

// A scratch user whose platform record a test changes before collecting the environment.
class ScratchPlatform {
public:
    // Sets up a complete, working user, so that a test needs to change just the piece it is about.
    // The folders in the variables and platform.home belong to the same scratch home.
    ScratchPlatform() {
        platform.environment.variables = {{"HOME", home_.home().string()},
                                          {"XDG_CONFIG_HOME", home_.config_home().string()},
                                          {"XDG_DATA_HOME", home_.data_home().string()},
                                          {"USER", "jane"}};
        platform.home = home_.home();
        platform.current_exe = &kExe;
        platform.temp_dir = home_.home() / "tmp";
        platform.timer_kind = mm::TimerKind::Systemd;
        platform.project_skills_dir = [] { return std::nullopt; };
        // Records the program instead of starting it. The lambda holds this object's address, so a
        // ScratchPlatform must not be copied or moved while the callback is in use.
        platform.start_background_apply = [this](const fs::path& program) { started.push_back(program); };
    }

    // Writes the user's managed.toml, replacing earlier text. The parent folder is created first,
    // because opening the file would otherwise fail silently.
    void write_settings(const std::string& text) const {
        const fs::path file = home_.config_home() / "plumewise/managed.toml";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    fs::path data() const { return home_.data_home() / "plumewise"; }
    const fs::path& home() const { return home_.home(); }

    ManagedPlatform platform;
    std::vector<fs::path> started;

private:
    // Declared after platform but used to fill it, which works because the constructor body runs
    // once all members exist.
    testing::ScratchHome home_;
};

// Settings with a source and one key. The key is 32 equal bytes in base64, the length of an
// Ed25519 public key; nothing is verified with it here.
std::string source_settings(const fs::path& state) {
    return "source = \"" + state.string() + "\"\n[[keys]]\nid = \"k1\"\npublic_key = \"" +
           testing::test_base64(std::string(32, 'k')) + "\"\n";
}

// The word "off" disables the timer in any of the three spellings tried, while "no" leaves it on.
// USERNAME is preferred to USER: with USER still "jane", the result is "Jane Doe.2". An empty USER
// falls back to "user".
TEST(ManagedEnvironment, TheTimerPartFollowsTheSwitchAndTheUserName) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::optional<std::string> user;  // none: no timer part
    };
    const Case cases[] = {
        {{}, "jane"},
        {{{"PLUMEWISE_MANAGED_TIMER", "off"}}, std::nullopt},
        {{{"PLUMEWISE_MANAGED_TIMER", "OFF"}}, std::nullopt},
        {{{"PLUMEWISE_MANAGED_TIMER", "Off"}}, std::nullopt},
        {{{"PLUMEWISE_MANAGED_TIMER", "no"}}, "jane"},
        {{{"USERNAME", "Jane Doe.2"}}, "Jane Doe.2"},
        {{{"USER", ""}}, "user"},
    };
    for (const Case& c : cases) {
        ScratchPlatform scratch;
        // These go on top of the default variables, so the first case, which adds none, still sees
        // USER as "jane".
        for (const auto& [name, value] : c.variables) scratch.platform.environment.variables[name] = value;
        const ManagedEnvironment environment = ManagedEnvironment::from_process(scratch.platform);
        ASSERT_EQ(environment.timer.has_value(), c.user.has_value());
        if (!c.user) continue;
        EXPECT_EQ(environment.timer->user, *c.user);
        EXPECT_EQ(environment.timer->home, scratch.home());
        EXPECT_EQ(environment.timer->program, "/opt/pw/plumewise");
        EXPECT_EQ(environment.timer->kind, mm::TimerKind::Systemd);
        // An empty command is answered with this text without starting a process, which shows
        // which runner was wired in.
        EXPECT_EQ(environment.timer->run_command({}), "empty command") << "the real runner";
    }
}

// Each case breaks one thing in a working platform. The first clears platform.home while the HOME
// variable stays set, so the variable alone does not stand in for it.
TEST(ManagedEnvironment, EachMissingPieceIsAConfigurationErrorWithStatusTwo) {
    struct Case {
        std::string name;
        std::function<void(ScratchPlatform&)> change;
        std::string text;
    };
    const Case cases[] = {
        {"no home", [](ScratchPlatform& s) { s.platform.home.reset(); }, "Configuration error: can't determine the home folder"},
        {"no executable", [](ScratchPlatform& s) { s.platform.current_exe = &kFailingExe; },
         "Configuration error: can't find this executable: " + std::make_error_code(std::errc::permission_denied).message()},
        {"no data folder",
         [](ScratchPlatform& s) {
             // Both variables have to go, since the data folder can be derived from either.
             // platform.home stays set, so the failure is about the data folder and not the home.
             s.platform.environment.variables.erase("HOME");
             s.platform.environment.variables.erase("XDG_DATA_HOME");
         },
         "Configuration error: can't determine this user's data folder"},
        {"system settings",
         [](ScratchPlatform& s) {
             // Points the system settings folder into the scratch home. The file is refused even
             // though it is empty.
             const fs::path program_data = s.home() / "ProgramData";
             fs::create_directories(program_data / "Plumewise");
             std::ofstream(program_data / "Plumewise/managed.toml") << "";
             s.platform.environment.variables["ProgramData"] = program_data.string();
         },
         "refusing the managed settings file "},
    };
    for (const Case& c : cases) {
        ScratchPlatform scratch;
        c.change(scratch);
        try {
            ManagedEnvironment::from_process(scratch.platform);
            ADD_FAILURE() << c.name << ": collected";
        } catch (...) {
            const std::string text = run_end::error_text(std::current_exception());
            // A substring is searched for because the refusal text goes on after the part given in
            // the case.
            EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
            EXPECT_EQ(run_end::exit_status_for(std::current_exception()), 2) << c.name;
        }
    }
}

// The first half uses the default user, the second one with hardly any variables.
TEST(ManagedEnvironment, FoldersFallBackWhereTheyAreMissing) {
    ScratchPlatform scratch;
    scratch.platform.stdout_is_terminal = true;
    const ManagedEnvironment environment = ManagedEnvironment::from_process(scratch.platform);
    EXPECT_EQ(environment.data_dir, scratch.data());
    EXPECT_EQ(environment.user_settings_dir, scratch.home() / ".config/plumewise");
    EXPECT_EQ(environment.project_skills_dir, std::nullopt);
    EXPECT_TRUE(environment.interactive);
    EXPECT_EQ(environment.session_hook_probe.program, "/opt/pw/plumewise");
    // The callback passes on the executable path found during collection; the caller gives no
    // argument.
    environment.background_apply();
    EXPECT_EQ(scratch.started, std::vector<fs::path>{"/opt/pw/plumewise"});

    ScratchPlatform no_config;
    // Replaces the whole variable map: the data folder can still be found but the configuration
    // folder cannot. The settings path is then empty and the settings folder becomes temp_dir.
    no_config.platform.environment.variables = {{"XDG_DATA_HOME", (no_config.home() / "data").string()}};
    no_config.platform.project_skills_dir = [] { return fs::path("/work/project/.skills"); };
    const ManagedEnvironment bare = ManagedEnvironment::from_process(no_config.platform);
    EXPECT_EQ(bare.user_settings_path, std::nullopt);
    EXPECT_EQ(bare.user_settings_dir, no_config.home() / "tmp") << "the credential command runs in the temporary folder";
    EXPECT_EQ(bare.project_skills_dir, fs::path("/work/project/.skills"));
}

// Settings that exist but name no source are refused, with no data folder left behind. Once a
// source and key are written, the environment is collected again and the input can be built.
TEST(ManagedEnvironment, AnApplyNeedsASourceAndTouchesNothingWithout) {
    ScratchPlatform scratch;
    scratch.write_settings("required = false\n");
    const ManagedEnvironment unmanaged = ManagedEnvironment::from_process(scratch.platform);
    try {
        require_managed_source(unmanaged, true);
        ADD_FAILURE() << "an input without a source";
    } catch (const json_boundary::CliError& error) {
        EXPECT_EQ(error.kind(), json_boundary::CliError::Kind::Config);
        EXPECT_STREQ(error.what(), "Configuration error: no managed source is configured; set `source` and `[[keys]]` in "
                                   "the system or user managed.toml");
    }
    EXPECT_FALSE(fs::exists(scratch.data()));

    scratch.write_settings(source_settings("/srv/state.dsse"));
    const ManagedEnvironment managed = ManagedEnvironment::from_process(scratch.platform);
    // The input takes its time from the clock, so it is checked to lie between a reading before
    // the call and one after it.
    const core::time::UtcTime before = core::time::utc_now();
    const mm::ApplyInput input = require_managed_source(managed, true);
    EXPECT_LE(before, input.now);
    EXPECT_LE(input.now, core::time::utc_now());
    // Stops the test here if the source is not a path, since the next line dereferences the
    // pointer.
    ASSERT_NE(input.source.path(), nullptr);
    EXPECT_EQ(*input.source.path(), fs::path("/srv/state.dsse"));
    EXPECT_EQ(input.keys.size(), 1u);
    EXPECT_TRUE(input.enroll);
    EXPECT_EQ(input.data_dir, scratch.data());
    EXPECT_EQ(input.user_settings_dir, scratch.home() / ".config/plumewise");
    EXPECT_TRUE(input.timer.has_value());
    EXPECT_EQ(input.random_letters_and_digits(6).size(), 6u);
    EXPECT_EQ(input.settings_files, std::vector<fs::path>{scratch.home() / ".config/plumewise/managed.toml"});
    EXPECT_FALSE(fs::exists(scratch.data())) << "building the input creates no folder";
}

TEST(StartBackgroundApply, StartsManagedApplyDetached) {
    const testing::DetachedStandIn stand_in;
    start_background_apply(stand_in.program());
    const std::string report = stand_in.report();
    stand_in.release();
    EXPECT_NE(report.find("args: managed apply\n"), std::string::npos) << report;
    EXPECT_NE(report.find("streams: /dev/null /dev/null /dev/null\n"), std::string::npos) << report;

    start_background_apply("/no/such/plumewise");  // not reported
}

}  // namespace
}  // namespace plumewise::cli::managed
