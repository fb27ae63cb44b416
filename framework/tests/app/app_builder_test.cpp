/*
 * Checks what AppBuilder::build makes of its declarations: the built-in commands and groups it
 * registers, the clashes it skips or refuses, the self-install settings it rejects and the way a
 * configuration loader gets its backend. Most tests start from demo_builder, chain further
 * declarations and compare registry keys, log lines or error messages as exact text. The
 * table-driven tests give a case a function that alters a working start, so a row shows one
 * deviation. Expected messages are part of the contract here: rewording one in the builder breaks
 * a row.
 */
#include "plumewise/framework/app/app_builder.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "log_capture.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::app {
namespace {

namespace fs = std::filesystem;
using fixtures::app_command;
using fixtures::path_of;
using fixtures::usable_self_install;

// Keys come out in the registry's own iteration order and are not sorted here. The expected lists
// are written alphabetically, so the comparisons also pin that order.
std::vector<std::string> command_keys(const App& app) {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : app.registry().entries()) keys.push_back(key);
    return keys;
}

std::vector<std::string> group_keys(const App& app) {
    std::vector<std::string> keys;
    for (const auto& [key, group] : app.registry().groups()) keys.push_back(key);
    return keys;
}

// Returned by value, so a test can add declarations without touching another test's builder. The
// name "demo" comes back in expected configuration paths, and the "cli" namespace in the keys of
// the built-ins.
AppBuilder demo_builder() {
    AppBuilder builder;
    builder.with_version("demo", "1.0.0").builtin_namespace(command::CommandPath::of({"cli"}));
    return builder;
}

using Keys = std::vector<std::string>;

TEST(AppBuilder, AddsTheBuiltinsWhereTheyAreFree) {
    App plain = demo_builder().build();
    // Without self-install settings there is no doctor and no self group. Completion and spec go
    // below the namespace, while the mcp commands stay at the root.
    EXPECT_EQ(command_keys(plain), (Keys{"cli/completion", "cli/spec", "mcp/install", "mcp/list", "mcp/serve"}));
    // The namespace "cli" is not listed as a group although commands live below it.
    EXPECT_EQ(group_keys(plain), (Keys{"mcp"}));

    // The lambda is called on the spot, which lets the settings be changed inside the chained
    // expression. The root_install_command flag adds a second "install" at the top level beside
    // "cli/self/install".
    App full = demo_builder().self_install([] {
        auto settings = usable_self_install();
        settings.root_install_command = true;
        return settings;
    }()).build();
    EXPECT_EQ(command_keys(full),
              (Keys{"cli/completion", "cli/doctor", "cli/self/install", "cli/self/rollback", "cli/self/status",
                    "cli/self/uninstall", "cli/self/update", "cli/spec", "install", "mcp/install", "mcp/list",
                    "mcp/serve"}));
    EXPECT_EQ(group_keys(full), (Keys{"cli/self", "mcp"}));
    std::vector<std::string> check_ids;
    for (const auto& check : full.doctor_checks()) check_ids.push_back(check->id());
    // Compares the order of the checks as well as their presence.
    EXPECT_EQ(check_ids, (Keys{"install.on_path", "install.shadowed", "install.receipt", "install.stale_files"}));
    for (const auto& [key, entry] : full.registry().entries()) {
        // Built-ins stay hidden from MCP clients, unlike the entries app_command makes, which set
        // expose_mcp to true.
        EXPECT_FALSE(entry.expose_mcp) << key;
        EXPECT_FALSE(entry.validator) << key;
    }
    const command::CommandEntry& self_install = *full.registry().get_command("cli/self/install");
    // The id is the bare command name, not the path: "cli/self/install" has id "install".
    EXPECT_EQ(self_install.id, "install");
    EXPECT_EQ(full.registry().get_command("install")->spec->summary, self_install.spec->summary);
    EXPECT_EQ(self_install.spec->category, "ops");
    EXPECT_EQ(self_install.spec->args.size(), 7u);
    EXPECT_EQ(self_install.spec->args[0].long_or_name(), "bin-dir");
    // ASSERT rather than EXPECT, because the next line indexes the vector and must not run on an
    // empty one.
    ASSERT_EQ(self_install.spec->exit_codes.size(), 2u);
    EXPECT_EQ(self_install.spec->exit_codes[0].description, "Success");
    EXPECT_EQ(full.registry().get_group("cli/self")->category, "ops");
    // The old plural spelling works as an alias without showing in help. Code that matches command
    // paths has to treat "completions" like "completion".
    EXPECT_EQ(full.registry().get_command("cli/completion")->spec->hidden_aliases, (Keys{"completions"}));

    // With no namespace set, spec lands at the root as "spec". Turning off mcp_serve removes that
    // one command and leaves "mcp/install" and "mcp/list" registered.
    App bare = AppBuilder().completion(false).mcp_serve(false).build();
    EXPECT_EQ(command_keys(bare), (Keys{"mcp/install", "mcp/list", "spec"}));
}

// Two outcomes are told apart. For some built-ins the application's own entry wins and the
// built-in is skipped, usually with a warning; for completion, or a clash with the namespace
// itself, the build ends with PathOccupied. What occupies the place matters too: a command at
// "cli/spec" is kept with a warning, but a group at the same path is an error.
TEST(AppBuilder, SkipsOrRefusesBuiltinsWhosePlaceIsTaken) {
    struct Case {
        const char* what;
        std::function<void(AppBuilder&)> declare;
        std::string error;    ///< the build's error; empty: built
        std::string warning;  ///< the logged skip
        Keys absent = {};     ///< built-ins that must not exist
        // Null turns this check off. Otherwise the entry at this path must have id "mine", which
        // tells the application's command from a built-in.
        const char* kept = nullptr;  ///< where the application's own command must be
    };
    const Case cases[] = {
        {"own spec", [](AppBuilder& b) { b.command(path_of("cli/spec"), app_command("mine")); }, "",
         "hearthdeck::app|warning|spec command already registered; skipping built-in spec command path=cli/spec\n", {},
         "cli/spec"},
        {"command at the namespace", [](AppBuilder& b) { b.command(path_of("cli"), app_command("cli")); },
         "[E007] command path 'cli' is already occupied", ""},
        {"no doctor checks", [](AppBuilder&) {}, "", "", {"cli/doctor"}},
        {"own doctor",
         [](AppBuilder& b) {
             // Self-install settings are needed here because they bring the doctor checks. In the
             // row above, with no checks, no doctor command is registered, so there would be
             // nothing to clash with.
             b.self_install(usable_self_install()).command(path_of("cli/doctor"), app_command("mine"));
         },
         "", "hearthdeck::app|warning|'doctor' already registered; skipping the built-in doctor command path=cli/doctor\n",
         {}, "cli/doctor"},
        {"own self group",
         [](AppBuilder& b) {
             // An occupied group suppresses the built-in commands below it as well: they are not
             // merged into the application's own group.
             b.self_install(usable_self_install()).command_group(path_of("cli/self"), spec::GroupSpec{.summary = "mine"});
         },
         "", "hearthdeck::app|warning|'self' already registered; skipping built-in self-install commands path=cli/self\n",
         {"cli/self/install", "cli/self/update", "cli/self/status"}},
        {"own root install",
         [](AppBuilder& b) {
             // The root shortcut has to be requested first, or "install" would be free for the
             // application without any warning.
             auto settings = usable_self_install();
             settings.root_install_command = true;
             b.self_install(settings).command(path_of("install"), app_command("mine"));
         },
         "", "hearthdeck::app|warning|'install' already registered; skipping the root install command\n", {}, "install"},
        {"own completion", [](AppBuilder& b) { b.command(path_of("cli/completion"), app_command("mine")); },
         "[E007] command path 'cli/completion' is already occupied", ""},
        {"own mcp serve",
         [](AppBuilder& b) {
             // Declaring the "mcp" group is accepted, and the application's own "mcp/serve" is
             // kept silently: the expected warning is empty, in contrast to the spec and doctor
             // rows.
             b.command_group(path_of("mcp"), spec::GroupSpec{.summary = "mine"}).command(path_of("mcp/serve"), app_command("mine"));
         },
         "", "", {}, "mcp/serve"},
        {"group below the namespace spec",
         [](AppBuilder& b) { b.command_group(path_of("cli/spec"), spec::GroupSpec{.summary = "mine"}); },
         "[E007] command path 'cli/spec' is already occupied", ""},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps earlier warnings out of the comparison. It has to
        // exist before build runs, since warnings logged earlier would go to the previous logger.
        LogCapture log;
        AppBuilder builder = demo_builder();
        c.declare(builder);
        try {
            App app = builder.build();
            // Reached only when the build succeeded, so a row that expects an error fails here
            // with its message shown. The reverse also holds: an unexpected AppError fails below,
            // where its text is compared with the empty string.
            EXPECT_EQ(c.error, "") << c.what;
            EXPECT_EQ(log.lines(), c.warning) << c.what;
            for (const std::string& key : c.absent) EXPECT_FALSE(app.registry().contains_command(key)) << c.what << key;
            if (c.kept) {
                const command::CommandEntry* kept = app.registry().get_command(c.kept);
                // A failed ASSERT returns from the whole test, so later rows would not run; it
                // guards the dereference that follows.
                ASSERT_NE(kept, nullptr) << c.what;
                EXPECT_EQ(kept->id, "mine") << c.what;
            }
        } catch (const command::AppError& error) {
            EXPECT_EQ(error.kind(), command::AppError::Kind::PathOccupied) << c.what;
            EXPECT_EQ(error.what(), c.error) << c.what;
        }
    }
}

// The path "mcp/list" is free as a command but claimed as an alias of "tools/x". That is not
// treated as the application supplying its own command, so nothing is skipped: registration fails
// with E008, and the message is prefixed with the built-in that could not be added.
TEST(AppBuilder, McpCommandsClashingWithAnAliasStopTheBuild) {
    AppBuilder builder = demo_builder();
    builder.command(path_of("tools/x"), app_command("x", spec::CommandSpec{.summary = "x", .aliases = {"mcp/list"}}));
    try {
        builder.build();
        ADD_FAILURE() << "built";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "mcp list auto-registration: [E008] alias 'mcp/list' conflicts with existing path 'tools/x'");
    }
}

// Each row spoils one part of settings that otherwise pass, so the expected message can be put
// down to that change. The messages quote the offending value, which shows which of two URLs was
// refused.
TEST(AppBuilder, RefusesUnusableSelfInstallSettings) {
    struct Case {
        std::function<void(self_install::SelfInstallSettings&)> change;
        const char* error;
    };
    const Case cases[] = {
        {[](self_install::SelfInstallSettings& s) { s.source = self_install::GithubReleaseSource{.repo = "owner", .api_base = std::nullopt}; },
         "invalid self-install options: self-install GitHub repo \"owner\" must be \"owner/name\""},
        {[](self_install::SelfInstallSettings& s) { s.source = self_install::GithubReleaseSource{.repo = "a/b/c", .api_base = std::nullopt}; },
         "invalid self-install options: self-install GitHub repo \"a/b/c\" must be \"owner/name\""},
        {[](self_install::SelfInstallSettings& s) { s.source = self_install::GithubReleaseSource{.repo = "/b", .api_base = std::nullopt}; },
         "invalid self-install options: self-install GitHub repo \"/b\" must be \"owner/name\""},
        {[](self_install::SelfInstallSettings& s) { s.source = self_install::GithubReleaseSource{.repo = "o/n", .api_base = "http://example.com"}; },
         "invalid self-install options: self-install URL \"http://example.com\" must use https://"},
        {[](self_install::SelfInstallSettings& s) { s.source = self_install::HttpReleaseSource{.base_url = "HTTPS://x/v", .latest_url = std::nullopt}; },
         "invalid self-install options: self-install URL \"HTTPS://x/v\" must use https://"},
        {[](self_install::SelfInstallSettings& s) {
             s.source = self_install::HttpReleaseSource{.base_url = "http://127.0.0.1:1/v", .latest_url = "http://localhost.example/l"};
         },
         "invalid self-install options: self-install URL \"http://localhost.example/l\" must use https://"},
        {[](self_install::SelfInstallSettings& s) { s.asset_template = "{app}.tar.gz"; },
         "invalid self-install options: self-install asset template \"{app}.tar.gz\" must contain {target}"},
        {[](self_install::SelfInstallSettings& s) { s.public_key = "x"; },
         "invalid self-install options: self-install public key is not a minisign public key: Invalid encoding in "
         "minisign data"},
        // The key of an algorithm other than Ed25519 ("Ex" in front of the id and the key).
        {[](self_install::SelfInstallSettings& s) { s.public_key = "RXgnyNK5ZrF6YVjvY/rbxqa87FfdSlw1ug5AK5otWPoecE8CTRYXOZaJ"; },
         "invalid self-install options: self-install public key is not a minisign public key: This signature "
         "algorithm is not supported by this implementation"},
    };
    for (const Case& c : cases) {
        self_install::SelfInstallSettings settings = usable_self_install();
        c.change(settings);
        try {
            // Both calls stand inside the try, so the test does not fix whether the setter or
            // build does the checking.
            demo_builder().self_install(settings).build();
            ADD_FAILURE() << c.error;
        } catch (const command::AppError& error) {
            EXPECT_EQ(error.kind(), command::AppError::Kind::SelfInstallOptions);
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    // The least that is accepted: no latest_url, an empty tag prefix and a template made of
    // {target} alone. {app} and {ext} are therefore optional.
    EXPECT_NO_THROW(demo_builder()
                        .self_install({.source = self_install::HttpReleaseSource{.base_url = "https://example.test/v", .latest_url = {}},
                                       .tag_prefix = "",
                                       .asset_template = "{target}"})
                        .build());
}

// A backend that keeps its document in memory.
class MemoryBackend final : public foundation::config::ConfigBackend {
public:
    std::string load() override { return "answer = 42"; }
    void save(std::string_view) override {}
    bool is_writable() const override { return false; }
    // This text is what the recording loader notes down, so it identifies the backend that was
    // chosen.
    std::string describe() const override { return "memory"; }
};

// Three builds share one loader and differ in where the backend comes from: given directly, made
// from a path, or derived from the platform directories. The fourth has no loader at all.
TEST(AppBuilder, LoadsTheConfigurationThroughTheChosenBackend) {
    const testing::ScratchDir dir;
    std::vector<std::string> seen;
    // The loader returns the raw text, so the std::any holds a std::string and any_cast must name
    // exactly that type. It writes to seen by reference, which has to outlive the builds.
    const ConfigLoader loader = [&seen](std::shared_ptr<foundation::config::ConfigBackend> backend) -> std::any {
        seen.push_back(backend->describe());
        return backend->load();
    };

    App own = demo_builder().config_loader(loader).config_backend(std::make_shared<MemoryBackend>()).build();
    EXPECT_EQ(std::any_cast<std::string>(own.configuration()), "answer = 42");

    const fs::path file = dir.path() / "demo.toml";
    App at_path = demo_builder().config_loader(loader).config_path(file).build();
    // The file was not created, and a missing file loads as empty text rather than as an error.
    EXPECT_EQ(std::any_cast<std::string>(at_path.configuration()), "");

    // Passing XDG_CONFIG_HOME explicitly keeps the test away from the user's real configuration.
    // The default path becomes the scratch directory plus "demo/config".
    App by_default = demo_builder()
                         .config_loader(loader)
                         .platform_dirs(foundation::platform::PlatformDirs({.platform = foundation::platform::Platform::Linux,
                                                      .variables = {{"XDG_CONFIG_HOME", dir.path().string()}}}))
                         .build();
    // One entry per build, in build order, so this also shows that the loader ran once for each of
    // the three.
    EXPECT_EQ(seen, (Keys{"memory", "file:" + file.string(), "file:" + (dir.path() / "demo" / "config").string()}));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "loading creates nothing";

    // A path alone loads nothing: configuration() stays an empty std::any, on which an any_cast by
    // value would throw.
    App without_loader = demo_builder().config_path(file).build();
    EXPECT_FALSE(without_loader.configuration().has_value());
}

// Both failures must leave build as ConfigError, not wrapped in an AppError, because the catch
// below accepts nothing else.
TEST(AppBuilder, ConfigurationFailuresStopTheBuild) {
    const ConfigLoader refusing = [](std::shared_ptr<foundation::config::ConfigBackend>) -> std::any {
        throw foundation::config::ConfigError::schema_too_new(4, 3);
    };
    // This loader cannot fail, so the error in the second row must come from choosing the
    // directory: with no variables set, Linux offers no place for the configuration.
    const ConfigLoader accepting = [](std::shared_ptr<foundation::config::ConfigBackend>) -> std::any { return 1; };
    struct Case {
        AppBuilder builder;
        const char* error;
    };
    Case cases[] = {
        {demo_builder().config_loader(refusing).config_backend(std::make_shared<MemoryBackend>()),
         "CE008: configuration schema version 4 is newer than this binary supports (current 3); refusing to downgrade"},
        {demo_builder().config_loader(accepting).platform_dirs(foundation::platform::PlatformDirs({.platform = foundation::platform::Platform::Linux, .variables = {}})),
         "CE009: I/O error at 'demo': no platform config directory available"},
    };
    for (Case& c : cases) {
        try {
            c.builder.build();
            ADD_FAILURE() << c.error;
        } catch (const foundation::config::ConfigError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

// The repeated "A" is dropped and the first position counts: A, B, A becomes A, B.
TEST(AppBuilder, KeepsTheFirstOfRepeatedCategories) {
    App app = AppBuilder().help_category_order({"A", "B", "A"}).build();
    EXPECT_EQ(app.registry().category_order(), (Keys{"A", "B"}));
}

}  // namespace
}  // namespace plumewise::framework::app
