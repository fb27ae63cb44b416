/*
 * Writes small TOML files into a scratch home and checks what ManagedSettings::load makes of them:
 * the exact text of the first check that fails, or the trimmed and decoded values of a valid file.
 * All tests but the last go through SettingsHome, which puts the user file where the snapshot
 * handed to load points. error_of folds a result into one string, so success and failure are
 * compared the same way. The last test calls combine_settings_files directly, to pin how a system
 * file and a user file merge.
 */
#include "plumewise/core/managed/managed_settings.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "plumewise/testing/ed25519_signer.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;

// 32 bytes is the length the key check accepts after decoding, so cases that use this key get past
// that check and fail, if at all, on another rule. The cases with 31 and 33 bytes sit just on
// either side of it.
const std::string kKey = testing::test_base64(std::string(32, 'k'));

// A scratch home whose snapshot names its configuration folder and, when asked, a ProgramData.
struct SettingsHome {
    testing::ScratchHome home;
    // Has to stay in step with snapshot(): load finds this file through the XDG_CONFIG_HOME value
    // given there.
    fs::path user_file() const { return home.config_home() / "plumewise" / "managed.toml"; }
    fs::path program_data() const { return home.home() / "ProgramData"; }

    // ProgramData is left out unless asked for, so by default load has no system file to find and
    // only the user file counts.
    foundation::platform::EnvironmentSnapshot snapshot(bool with_program_data = false) const {
        foundation::platform::EnvironmentSnapshot environment;
        environment.variables = {{"HOME", home.home().string()}, {"XDG_CONFIG_HOME", home.config_home().string()}};
        if (with_program_data) environment.variables["ProgramData"] = program_data().string();
        return environment;
    }
    // May be called again on the same home: opening the stream truncates the old text. The
    // temporary stream is closed at the end of its statement, so the text is on disk before load
    // runs.
    void write_user_file(const std::string& text) const {
        fs::create_directories(user_file().parent_path());
        std::ofstream(user_file()) << text;
    }
};

// A case that should fail but loads then shows up as "(loaded)" against the expected text, and
// error() is not called on a successful result.
std::string error_of(const ManagedResult<ManagedSettings>& result) {
    return result.ok() ? "(loaded)" : result.error().what();
}

// The cases pin the order of the checks as well as their texts: the source comes first, then the
// keys, then the credential command. The file with source "x" and a broken key reports only the
// source, and the one with an empty key id and an empty command reports only the id. Keys are
// checked even when no source is set.
TEST(ManagedSettings, EachBadFileGivesTheFirstFailedCheck) {
    // Appended after the source line, never before it: in TOML, whatever follows a [[keys]] header
    // belongs to that entry, so a later source would no longer be a top-level setting.
    const std::string key = "[[keys]]\nid = \"k1\"\npublic_key = \"" + kKey + "\"\n";
    const struct {
        const char* name;
        std::string text;
        // Holds the text without the "managed settings: " prefix, which the loop adds. Values are
        // quoted after trimming, so a source of two spaces is reported as "" and an id of " k1"
        // clashes with "k1".
        std::string expected;
    } cases[] = {
        {"http source", "source = \"http://example.com/state\"\n" + key,
         "source \"http://example.com/state\" must be an https:// URL or an absolute path"},
        {"blank source", "source = \"  \"\n" + key, "source \"\" must be an https:// URL or an absolute path"},
        {"relative path", "source = \"state/here.dsse\"\n" + key,
         "source \"state/here.dsse\" must be an https:// URL or an absolute path"},
        {"file URL", "source = \"file:///srv/state.dsse\"\n" + key,
         "source \"file:///srv/state.dsse\" must be an https:// URL or an absolute path"},
        {"no keys", "source = \"https://example.com/state\"\n",
         "a source is configured but no keys are pinned; add a [[keys]] entry"},
        {"empty key list", "source = \"https://example.com/state\"\nkeys = []\n",
         "a source is configured but no keys are pinned; add a [[keys]] entry"},
        {"required without source", "required = true\n", "required = true needs a source"},
        {"31-byte key", "[[keys]]\nid = \"k1\"\npublic_key = \"" + testing::test_base64(std::string(31, 'k')) + "\"\n",
         "the public key of \"k1\" isn't a 32-byte Ed25519 key"},
        {"33-byte key", "[[keys]]\nid = \"k1\"\npublic_key = \"" + testing::test_base64(std::string(33, 'k')) + "\"\n",
         "the public key of \"k1\" isn't a 32-byte Ed25519 key"},
        {"id pinned twice", key + "[[keys]]\nid = \" k1\"\npublic_key = \"" + kKey + "\"\n",
         "the key id \"k1\" is pinned twice"},
        {"empty id before a duplicate", "[[keys]]\nid = \" \"\npublic_key = \"" + kKey + "\"\n" + key + key,
         "a pinned key has an empty id"},
        {"key not base64", "[[keys]]\nid = \"k1\"\npublic_key = \"!!!\"\n", "the public key of \"k1\" is not valid base64"},
        {"empty credential command", "credential_command = []\n",
         "credential_command names no program; set credential_command = [\"program\", \"arg\", ...]"},
        {"blank program", "credential_command = [\" \", \"x\"]\n",
         "credential_command names no program; set credential_command = [\"program\", \"arg\", ...]"},
        {"a bad source hides bad keys", "source = \"x\"\n[[keys]]\nid = \"\"\npublic_key = \"!\"\n",
         "source \"x\" must be an https:// URL or an absolute path"},
        {"bad keys hide a bad credential command", "credential_command = []\n[[keys]]\nid = \"\"\npublic_key = \"\"\n",
         "a pinned key has an empty id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsHome home;
        home.write_user_file(c.text);
        EXPECT_EQ(error_of(ManagedSettings::load(home.snapshot())), "managed settings: " + c.expected);
    }
}

// Covers an unknown field, a wrong type, a missing public_key, an unknown field inside a key, a
// repeated setting and a line cut short. These are all reported as parse errors, ahead of the
// checks on the values themselves.
TEST(ManagedSettings, SchemaFailuresNameTheFileAndTheReadersText) {
    const char* files[] = {
        "sources = \"x\"\n",
        "required = \"yes\"\n",
        "[[keys]]\nid = \"k1\"\n",
        "[[keys]]\nid = \"k1\"\npublic_key = \"a\"\ncomment = 1\n",
        "source = \"/a\"\nsource = \"/b\"\n",
        "source = ",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        SettingsHome home;
        home.write_user_file(text);
        const std::string error = error_of(ManagedSettings::load(home.snapshot()));
        // Only the start is compared, since what follows is the TOML reader's own wording.
        EXPECT_TRUE(error.starts_with("managed settings: " + home.user_file().string() + ": TOML parse error")) << error;
    }
    // One detail of that wording is pinned: a misspelt setting must be named, so the user can find
    // it.
    SettingsHome home;
    home.write_user_file("sources = \"x\"\n");
    EXPECT_NE(error_of(ManagedSettings::load(home.snapshot())).find("unknown field `sources`"), std::string::npos);
}

TEST(ManagedSettings, ValidFilesLoadTrimmedAndInFileOrder) {
    SettingsHome home;
    // No file has been written yet. That counts as loaded, with no source, rather than as an
    // error.
    EXPECT_EQ(error_of(ManagedSettings::load(home.snapshot())), "(loaded)");
    EXPECT_FALSE(ManagedSettings::load(home.snapshot()).value().source);

    home.write_user_file("required = false\n");
    const ManagedResult<ManagedSettings> unmanaged = ManagedSettings::load(home.snapshot());
    ASSERT_TRUE(unmanaged.ok());
    EXPECT_FALSE(unmanaged.value().source);
    EXPECT_FALSE(unmanaged.value().required);
    // The path is listed even though the file sets no source, so files tells a home with a
    // settings file from one without.
    EXPECT_EQ(unmanaged.value().files, std::vector<fs::path>{home.user_file()});

    const std::string other_key = testing::test_base64(std::string(32, 'o'));
    // Almost every value here is padded or unusual on purpose. The target "nonsense" must load,
    // which shows that target names are not checked at this stage.
    home.write_user_file("source = \" https://Example.COM \"\nrequired = true\ntargets = [\"nonsense\"]\n"
                         "credential_command = [\"get-token\"]\n"
                         "[[keys]]\nid = \" k2 \"\npublic_key = \" " + kKey + " \"\n"
                         "[[keys]]\nid = \"k1\"\npublic_key = \"" + other_key + "\"\n");
    const ManagedResult<ManagedSettings> loaded = ManagedSettings::load(home.snapshot());
    ASSERT_TRUE(loaded.ok()) << loaded.error().what();
    const ManagedSettings& settings = loaded.value();
    ASSERT_TRUE(settings.source && settings.source->url());
    EXPECT_EQ(settings.source->url()->href, "https://example.com/");
    ASSERT_EQ(settings.keys.size(), 2u);
    // k2 stands before k1 because the file has them that way; sorting by id would swap them.
    EXPECT_EQ(settings.keys[0].id, "k2");
    // The loaded key is the 32 decoded bytes, not the base64 text.
    EXPECT_EQ(settings.keys[0].public_key, std::string(32, 'k'));
    EXPECT_EQ(settings.keys[1].id, "k1");
    EXPECT_TRUE(settings.required);
    EXPECT_EQ(settings.targets, std::vector<std::string>{"nonsense"});
    EXPECT_EQ(settings.credential_command, std::vector<std::string>{"get-token"});

    // An absolute path is read through path() where the URL above was read through url(), and its
    // spaces are trimmed too.
    home.write_user_file("source = \"  /srv/managed/state.dsse \"\n[[keys]]\nid = \"k1\"\npublic_key = \"" + kKey + "\"\n");
    const ManagedResult<ManagedSettings> path = ManagedSettings::load(home.snapshot());
    ASSERT_TRUE(path.ok()) << path.error().what();
    EXPECT_EQ(*path.value().source->path(), fs::path("/srv/managed/state.dsse"));
}

TEST(ManagedSettings, AnyPresentSystemFileRefusesTheSettings) {
    SettingsHome home;
    home.write_user_file("source = \"https://example.com/\"\n[[keys]]\nid = \"k1\"\npublic_key = \"" + kKey + "\"\n");
    const fs::path system_file = home.program_data() / "Plumewise" / "managed.toml";
    const std::string refusal = "managed settings: refusing the managed settings file " + system_file.string() +
                                ": checking that only administrators can change it isn't supported on this platform yet";

    // Naming ProgramData isn't enough to cause a refusal; something must exist at the path of the
    // system file.
    EXPECT_TRUE(ManagedSettings::load(home.snapshot(true)).ok()) << "no file under ProgramData yet";
    // Makes a folder at the file's own path. It could never be read as settings, yet it gives the
    // same refusal, so presence alone decides.
    fs::create_directories(system_file);
    EXPECT_EQ(error_of(ManagedSettings::load(home.snapshot(true))), refusal);
    // Removes just the empty folder and leaves its parent, which the stream on the next line needs
    // in order to create the file.
    fs::remove(system_file);
    std::ofstream(system_file).close();
    EXPECT_EQ(error_of(ManagedSettings::load(home.snapshot(true))), refusal);
    // Without a user file the answer stays a refusal; it doesn't fall back to the result for a
    // home with no settings.
    fs::remove(home.user_file());
    EXPECT_EQ(error_of(ManagedSettings::load(home.snapshot(true))), refusal);
}

TEST(ManagedSettings, AnUnreadableUserFileIsReportedWithTheSystemsText) {
    SettingsHome home;
    // A folder in place of the file makes reading fail for every user, including root, whom file
    // permissions wouldn't stop.
    fs::create_directories(home.user_file());
    EXPECT_EQ(error_of(ManagedSettings::load(home.snapshot())),
              "managed settings: can't read " + home.user_file().string() + ": Is a directory");
}

TEST(ManagedSettings, TheSystemFilesKeysWinEvenWhenEmpty) {
    // The key list is set but empty, which is not the same as leaving it out: a set list replaces
    // the user's, an unset one lets it through.
    const SettingsFile system{.keys = std::vector<KeyEntry>{}, .required = true};
    const SettingsFile user{.source = "https://example.com/", .keys = std::vector<KeyEntry>{{"k1", kKey}},
                            .credential_command = std::vector<std::string>{"tok"}, .required = false,
                            .targets = std::vector<std::string>{"claude"}};

    const CombinedSettings both = combine_settings_files(system, user);
    // The system file sets no source, so the user's fills the gap, and source_from_system stays
    // false below.
    EXPECT_EQ(both.values.source, "https://example.com/");
    EXPECT_TRUE(both.values.keys && both.values.keys->empty());
    // The system's true beats the user's false, and required_by_system records where it came from.
    EXPECT_EQ(both.values.required, true);
    EXPECT_EQ(both.values.targets, std::vector<std::string>{"claude"});
    EXPECT_TRUE(both.required_by_system);
    EXPECT_FALSE(both.source_from_system);

    // Here the system file sets only a source. The user's single key still applies, so the merge
    // works setting by setting and not file by file.
    const CombinedSettings system_source = combine_settings_files(SettingsFile{.source = "/srv/s"}, user);
    EXPECT_EQ(system_source.values.source, "/srv/s");
    EXPECT_TRUE(system_source.source_from_system);
    EXPECT_FALSE(system_source.required_by_system);
    EXPECT_EQ(system_source.values.keys->size(), 1u);

    // nullopt stands for having no system file at all: the user's values pass through and neither
    // origin flag is set.
    const CombinedSettings user_only = combine_settings_files(std::nullopt, user);
    EXPECT_EQ(user_only.values.credential_command, std::vector<std::string>{"tok"});
    EXPECT_FALSE(user_only.required_by_system || user_only.source_from_system);
}

}  // namespace
}  // namespace plumewise::core::managed
