/*
 * Pins the install receipt as a file format: the exact JSON text that is written, what the reader
 * accepts, and the errors for text it refuses. Receipts are compared after a round trip through a
 * real file, and written text is compared byte for byte or by fragments, so key order and
 * indentation count. The failure tests check that a write that cannot finish leaves no temporary
 * file and keeps the old receipt. The last test follows the version from a receipt into a registry
 * entry held in memory.
 */
#include "plumewise/framework/self_install/install_receipt.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "memory_registry.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Must stay in step with kMinimalText, which is its exact rendering. The fields not set here keep
// their defaults: the method is self-install, the lists are empty and the optional values are
// absent.
InstallReceipt minimal_receipt() {
    InstallReceipt receipt;
    receipt.app = "plumewise";
    receipt.version = "1.4.0";
    receipt.target = "x86_64-unknown-linux-gnu";
    receipt.channel = "stable";
    receipt.bin_dir = "/home/ann/.local/bin";
    receipt.binary_path = "/home/ann/.local/bin/plumewise";
    receipt.source = {.origin = HttpReleaseSource{.base_url = "https://dl.example/v", .latest_url = std::nullopt},
                      .tag_prefix = "v",
                      .asset_template = "{app}-{target}.{ext}"};
    receipt.installed_at = "2026-03-01T09:05:07Z";
    return receipt;
}

// The text uses two spaces per level and ends at the closing brace without a newline. Empty lists
// are written out, whereas absent optional values, such as latest_url in the source, get no key.
constexpr std::string_view kMinimalText = R"({
  "schema_version": 1,
  "app": "plumewise",
  "version": "1.4.0",
  "target": "x86_64-unknown-linux-gnu",
  "channel": "stable",
  "bin_dir": "/home/ann/.local/bin",
  "binary_path": "/home/ann/.local/bin/plumewise",
  "method": "self-install",
  "modified_path": [],
  "completions": [],
  "source": {
    "kind": "http",
    "base_url": "https://dl.example/v",
    "tag_prefix": "v",
    "asset_template": "{app}-{target}.{ext}"
  },
  "installed_at": "2026-03-01T09:05:07Z"
})";

// A receipt text with `extra` spliced in after the opening brace of the top level.
std::string receipt_text(std::string_view source, std::string_view extra = "") {
    // The argument extra must end with a comma, since the next key follows directly. Neither
    // modified_path nor completions is in the text, so callers can add them without a duplicate,
    // and reading it also shows that both may be missing.
    return "{" + std::string(extra) +
           R"("schema_version": 1, "app": "plumewise", "version": "1.4.0", "target": "t", "channel": "stable",
              "bin_dir": "/b", "binary_path": "/b/plumewise", "method": "self-install", "installed_at": "now",
              "source": )" +
           std::string(source) + "}";
}

// A complete source, so that a case using it fails for the reason it is testing and not because of
// the source.
constexpr std::string_view kHttpSource = R"({"kind": "http", "base_url": "https://h/v", "tag_prefix": "", "asset_template": "{target}"})";

class ReceiptFile : public ::testing::Test {
protected:
    // Goes through a real file, so errors carry its path. Each call overwrites the text of the one
    // before.
    std::optional<InstallReceipt> read_text(std::string_view text) {
        return read_install_receipt(dir_.write("install-receipt.json", std::string(text)));
    }
    // The same file that read_text writes. Nothing exists there until a test creates it.
    fs::path path() const { return dir_.path() / "install-receipt.json"; }

    testing::ScratchDir dir_;
};

TEST_F(ReceiptFile, AMinimalReceiptHoldsExactlyTheTwelveKeysInOrder) {
    // Checks rendering and writing separately against the same text, so the file must hold the
    // rendered receipt and nothing more.
    EXPECT_EQ(render_install_receipt(minimal_receipt()), kMinimalText);
    write_install_receipt(minimal_receipt(), path());
    EXPECT_EQ(testing::read_file(path()), kMinimalText);
    EXPECT_EQ(read_install_receipt(path()), minimal_receipt());
}

TEST_F(ReceiptFile, EveryOptionalPartIsWrittenInItsPlaceAndReadBack) {
    InstallReceipt receipt = minimal_receipt();
    receipt.method = InstallMethod::Script;
    // Mixes different kinds of edits in one list, so reading back has to choose the type of each
    // element by its kind.
    receipt.modified_path = {EnvFileEdit{"/b/env"}, RcLineEdit{"/h/.profile", ". \"/b/env\""},
                             FishConfEdit{"/h/.config/fish/conf.d/plumewise.fish"},
                             WindowsUserPathEdit{"Environment", "C:\\b"}};
    receipt.completions = {"/h/.local/share/bash-completion/completions/plumewise"};
    receipt.source = {.origin = GithubReleaseSource{.repo = "o/n", .api_base = "https://ghe.example/api/v3"},
                      .tag_prefix = "v",
                      .asset_template = "{app}-{target}.{ext}"};
    receipt.previous_version = "1.3.0";
    receipt.system = true;
    receipt.apps_and_features = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\plumewise";
    write_install_receipt(receipt, path());
    const std::string text = testing::read_file(path());
    // The fragment spans several lines, which fixes the place of api_base between repo and
    // tag_prefix as well as its indentation.
    EXPECT_THAT(text, HasSubstr(R"("source": {
    "kind": "github",
    "repo": "o/n",
    "api_base": "https://ghe.example/api/v3",
    "tag_prefix": "v",)"));
    // The quotes inside the shell line must be escaped, or the receipt would not parse again.
    EXPECT_THAT(text, HasSubstr(R"({
      "kind": "rc_line",
      "file": "/h/.profile",
      "line": ". \"/b/env\""
    },)"));
    // The optional keys come after installed_at, so a receipt without them is simply shorter and
    // its other keys keep their order.
    EXPECT_THAT(text, HasSubstr(R"(  "installed_at": "2026-03-01T09:05:07Z",
  "previous_version": "1.3.0",
  "system": true,
  "apps_and_features": )"));
    EXPECT_EQ(read_install_receipt(path()), receipt);
}

TEST_F(ReceiptFile, NullsFalseAndUnknownKeysReadAsAbsentAndAreNotWrittenBack) {
    // The source has kind in third place and the edit has it second, so the reader must not expect
    // it to come first. Unknown keys are scattered over the top level, the source and the edit.
    const std::optional<InstallReceipt> receipt = read_text(receipt_text(
        R"({"tag_prefix": "v", "mirror": 1, "kind": "github", "repo": "o/n", "api_base": null, "asset_template": "{target}"})",
        R"("previous_version": null, "system": false, "apps_and_features": null, "future": {"a": [1]},
           "modified_path": [{"file": "/b/env", "kind": "env_file", "note": "x"}],)"));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->previous_version, std::nullopt);
    EXPECT_FALSE(receipt->system);
    EXPECT_EQ(receipt->apps_and_features, std::nullopt);
    EXPECT_EQ(receipt->modified_path, std::vector<PathModification>{EnvFileEdit{"/b/env"}});
    EXPECT_EQ(receipt->source.origin, (decltype(receipt->source.origin){GithubReleaseSource{"o/n", std::nullopt}}));
    EXPECT_TRUE(receipt->completions.empty());

    // Reading forgets what it does not know, so saving again loses future, note and mirror. A null
    // or false value is dropped as well, because it equals the default.
    write_install_receipt(*receipt, path());
    const std::string text = testing::read_file(path());
    for (const char* dropped : {"previous_version", "system", "apps_and_features", "future", "note", "mirror", "api_base"}) {
        EXPECT_THAT(text, ::testing::Not(HasSubstr(dropped))) << dropped;
    }
}

TEST_F(ReceiptFile, InvalidReceiptsNameTheProblem) {
    // Some cases fix which problem is reported first. A receipt with schema version 2 and no app
    // is reported for the missing field, so the fields are checked before the version. With method
    // given twice, the duplicate is reported although the first value, brew, is not a valid
    // spelling either.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "syntax error while parsing value - unexpected end of input"},
        {receipt_text(kHttpSource) + "[]", "syntax error while parsing value - unexpected '['; expected end of input"},
        {R"({"schema_version": 2, "app": "a", "version": "1", "target": "t", "channel": "c", "bin_dir": "/b",
            "binary_path": "/b/a", "method": "script", "source": {"kind": "http", "base_url": "u", "tag_prefix": "",
            "asset_template": "{target}"}, "installed_at": "now"})",
         "schema version 2 is not supported (expected 1)"},
        {R"({"schema_version": 2, "version": "1", "target": "t", "channel": "c", "bin_dir": "/b",
            "binary_path": "/b/a", "method": "script", "source": {"kind": "http", "base_url": "u", "tag_prefix": "",
            "asset_template": "{target}"}, "installed_at": "now"})",
         "missing field `app`"},
        {receipt_text(kHttpSource, R"("method": "brew",)"), "duplicate field `method`"},
        {receipt_text(R"({"kind": "github", "tag_prefix": "", "asset_template": "{target}"})"), "missing field `repo`"},
        {receipt_text(R"({"kind": "ftp", "tag_prefix": "", "asset_template": "{target}"})"),
         "unknown variant `ftp`, expected one of `github`, `http`"},
        {receipt_text(kHttpSource, R"("modified_path": [{"kind": "rc_line", "file": "/p"}],)"), "missing field `line`"},
        {receipt_text(kHttpSource, R"("system": "yes",)"), "invalid type: string \"yes\", expected a boolean"},
        {receipt_text(kHttpSource, R"("completions": "/c",)"), "invalid type: string \"/c\", expected a sequence"},
    };
    for (const auto& [text, problem] : cases) {
        // Adds the receipt text to failure messages, since the cases share the same assertions.
        SCOPED_TRACE(text);
        try {
            read_text(text);
            // Reached when the text was accepted, which would otherwise let the case pass without
            // checking anything.
            ADD_FAILURE() << "read";
        } catch (const SelfInstallError& error) {
            EXPECT_EQ(error.kind(), SelfInstallError::Kind::ReceiptInvalid);
            // Compares the beginning only, as a position or other detail may follow the problem.
            EXPECT_THAT(error.what(), StartsWith("install receipt " + path().string() + " is not valid: " + problem));
        }
    }
}

TEST_F(ReceiptFile, MethodSpellingsAreTheTableOnes) {
    std::string text = receipt_text(kHttpSource);
    const auto with_method = [&](std::string_view method) {
        std::string changed = text;
        // The 14 characters are the 12 of self-install plus its two quotes. Searching with the
        // quotes replaces the whole JSON string.
        changed.replace(changed.find("\"self-install\""), 14, "\"" + std::string(method) + "\"");
        return changed;
    };
    EXPECT_EQ(read_text(with_method("homebrew"))->method, InstallMethod::Homebrew);
    // The spelling is homebrew, and the command name brew is an error instead of falling back to
    // an unknown method.
    EXPECT_THROW(read_text(with_method("brew")), SelfInstallError);
    EXPECT_EQ(install_method_name(InstallMethod::Unknown), "unknown");
}

TEST_F(ReceiptFile, AMissingFileIsNoReceiptAndAFolderThereIsAReadError) {
    EXPECT_EQ(read_install_receipt(path()), std::nullopt);
    // Something exists at the path now, so this is no longer the case of a missing receipt and
    // must not be reported as not installed.
    fs::create_directory(path());
    EXPECT_THAT([&] { read_install_receipt(path()); },
                ::testing::ThrowsMessage<SelfInstallError>(StartsWith("cannot read install receipt " + path().string() + ": ")));
}

TEST_F(ReceiptFile, WritingCreatesTheFolderAndFailsWithoutLeavingATemporaryFile) {
    const fs::path nested = dir_.path() / "a" / "b" / "install-receipt.json";
    // Neither a nor b exists yet, so the writer has to create both levels.
    write_install_receipt(minimal_receipt(), nested);
    EXPECT_TRUE(fs::is_regular_file(nested));

    // A folder at the target path makes the write fail, because a file cannot take its place.
    fs::create_directory(path());
    EXPECT_THAT([&] { write_install_receipt(minimal_receipt(), path()); },
                ::testing::ThrowsMessage<SelfInstallError>(StartsWith("cannot write install receipt " + path().string() + ": ")));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
    // The listing holds just the folder from the first part and the blocking folder, so the failed
    // write left nothing behind.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("a", "install-receipt.json"));

    // The empty path leaves a gap before the colon in the message. It is refused because there is
    // no folder to create the file in.
    EXPECT_THAT([&] { write_install_receipt(minimal_receipt(), ""); },
                ::testing::ThrowsMessage<SelfInstallError>("cannot write install receipt : receipt path has no parent directory"));
}

TEST_F(ReceiptFile, APathThatIsNotUtf8CannotBeWrittenAndTheOldReceiptStays) {
    write_install_receipt(minimal_receipt(), path());
    InstallReceipt receipt = minimal_receipt();
    // The byte 0xFF cannot occur in UTF-8, and JSON text has to be valid UTF-8. On Linux a file
    // name may still contain it, so the writer must expect such a path.
    receipt.bin_dir = "/home/ann/\xff/bin";
    EXPECT_THAT([&] { write_install_receipt(receipt, path()); },
                ::testing::ThrowsMessage<SelfInstallError>("cannot write install receipt " + path().string() +
                                                       ": path contains invalid UTF-8 characters"));
    // The conversion fails before the existing file is touched, so the earlier receipt is still
    // complete.
    EXPECT_EQ(testing::read_file(path()), kMinimalText);
}

// An empty result means that the entry was updated or that there was none to update. A failure
// comes back as text and is not thrown, so the caller can go on.
TEST(DisplayVersion, FollowsTheReceiptAndAFailureBecomesANote) {
    test::MemoryRegistry registry;
    InstallReceipt receipt = minimal_receipt();
    EXPECT_EQ(refresh_display_version(registry, receipt), std::nullopt);  // no entry: nothing to do

    receipt.apps_and_features = "Software\\Uninstall\\plumewise";
    // The fake keeps keys and string values in separate maps, so the key has to be created besides
    // the value.
    registry.keys[*receipt.apps_and_features];
    registry.strings[*receipt.apps_and_features] = {{"DisplayVersion", "1.3.0"}};
    EXPECT_EQ(refresh_display_version(registry, receipt), std::nullopt);
    // The entry takes the version of the receipt, 1.4.0, in place of the older 1.3.0.
    EXPECT_EQ(registry.strings[*receipt.apps_and_features]["DisplayVersion"], "1.4.0");

    registry.keys.clear();  // the entry was deleted
    // The receipt still names the entry, and the string values are still in the fake, but the
    // missing key alone makes the update fail. It is not created anew.
    EXPECT_EQ(refresh_display_version(registry, receipt), "Apps & Features entry not updated: No such file or directory");
    // The key is still missing, but the forced error takes precedence and changes the reason in
    // the note.
    registry.fail = true;
    EXPECT_EQ(refresh_display_version(registry, receipt), "Apps & Features entry not updated: Permission denied");
}

}  // namespace
}  // namespace plumewise::framework::self_install
