/*
 * Runs the file-backed configuration store against real files in scratch directories, and checks
 * the error texts and the rules for choosing a backend. The failure tests put an obstacle in the
 * file system, call load or save, and compare the caught ConfigError with the exact text and path
 * expected. Failed saves are also judged by two snapshots of the folder, which must match, so a
 * leftover temporary file or a damaged target shows up. The file size limit used for one of them
 * applies to the whole process, so it is held for as short a scope as possible.
 */
#include "plumewise/foundation/config/config_store.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::config {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

// Temporary file names contain the process id, so the expected names can only be built at run
// time.
const std::string kPid = std::to_string(::getpid());

/// Every entry below `root` with its type and, for files, its content: two snapshots are equal
/// only when nothing was added, removed or changed.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // Links are asked about first because is_directory() follows them: a link to a folder
        // would otherwise be recorded as "folder", and a link to a file by the content of its
        // target.
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "folder";
        } else {
            entries[name] = "file: " + read_file(entry.path());
        }
    }
    return entries;
}

/// Files of this process cannot grow past a few bytes while it lives; writes beyond fail.
class FileSizeLimit {
public:
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Growing a file past the limit raises SIGXFSZ, which by default ends the process. With
        // the signal ignored, the write fails with "File too large" instead, and the code under
        // test gets to handle it.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, because an unprivileged
        // process could not raise it again in the destructor.
        small.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // The limit goes back up before the signal handler returns; in the other order a write in
    // between could still end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

// Checks the code, wording and kind that each factory produces. The largest 32-bit version,
// 4294967295, must be printed unsigned. io_at() takes its reason from the error code unless a text
// is passed, as the last two cases show.
TEST(ConfigError, MessagesBeginWithTheirCode) {
    using Kind = ConfigError::Kind;
    const struct {
        ConfigError error;
        Kind kind;
        const char* message;
    } cases[] = {
        {ConfigError::read_failed("file:/c", "gone"), Kind::ReadFailed,
         "CE001: failed to read configuration from backend 'file:/c': gone"},
        {ConfigError::write_failed("file:/c", "full"), Kind::WriteFailed,
         "CE002: failed to write configuration to backend 'file:/c': full"},
        {ConfigError::read_only_backend("env"), Kind::ReadOnlyBackend,
         "CE003: backend 'env' is read-only; save() was refused"},
        {ConfigError::parse_failed("file:/c", "expected '='"), Kind::ParseFailed,
         "CE004: failed to parse configuration from backend 'file:/c': expected '='"},
        {ConfigError::serialize_failed("file:/c", "no key"), Kind::SerializeFailed,
         "CE005: failed to serialize configuration for backend 'file:/c': no key"},
        {ConfigError::migration_failed(2, "bad field"), Kind::MigrationFailed,
         "CE006: migration from schema version 2 failed: bad field"},
        {ConfigError::missing_migration(1, 3), Kind::MissingMigration,
         "CE007: no migration registered to advance schema version 1 toward 3"},
        {ConfigError::schema_too_new(4, 3), Kind::SchemaTooNew,
         "CE008: configuration schema version 4 is newer than this binary supports (current 3); refusing to "
         "downgrade"},
        {ConfigError::schema_too_new(4294967295u, 0), Kind::SchemaTooNew,
         "CE008: configuration schema version 4294967295 is newer than this binary supports (current 0); refusing "
         "to downgrade"},
        {ConfigError::io_at("/c", std::make_error_code(std::errc::permission_denied)), Kind::IoAt,
         "CE009: I/O error at '/c': Permission denied"},
        {ConfigError::io_at("NAME", std::make_error_code(std::errc::invalid_argument), "config path has no parent"),
         Kind::IoAt, "CE009: I/O error at 'NAME': config path has no parent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.what(), std::string(c.message));
        EXPECT_EQ(c.error.kind(), c.kind) << c.message;
    }
}

// A missing file counts as empty configuration even when its folder is missing too. The bytes C3
// A9 are valid UTF-8 for one accented letter and must come back unchanged.
TEST(FileConfigBackend, LoadsTheFileOrEmptyTextWhenThereIsNone) {
    ScratchDir dir;
    EXPECT_EQ(FileConfigBackend(dir.path() / "missing" / "config").load(), "");
    const std::string text = "name = \"caf\xC3\xA9\"\n";
    EXPECT_EQ(FileConfigBackend(dir.write("config", text)).load(), text);
}

// Only an absent file may load as empty text. A path that leads through a plain file gives "Not a
// directory" and is reported as an error. The lone byte E9 opens a three-byte UTF-8 sequence that
// the following quote does not continue, so that text is refused.
TEST(FileConfigBackend, LoadFailuresNameTheFile) {
    ScratchDir dir;
    const struct {
        const char* name;
        // A function rather than a path, since the scratch folder's location is known only at run
        // time and each file is made just before its case runs.
        std::function<fs::path()> arrange;
        std::string error;
    } cases[] = {
        {"not UTF-8", [&] { return dir.write("latin1", "name = \"caf\xE9\""); },
         "stream did not contain valid UTF-8"},
        {"a folder", [&] { return dir.path(); }, "Is a directory"},
        {"below a file", [&] { return dir.write("plain", "") / "config"; }, "Not a directory"},
    };
    for (const auto& c : cases) {
        const fs::path path = c.arrange();
        try {
            FileConfigBackend(path).load();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ConfigError& error) {
            EXPECT_EQ(error.what(), "CE009: I/O error at '" + path.string() + "': " + c.error) << c.name;
            EXPECT_EQ(error.kind(), ConfigError::Kind::IoAt) << c.name;
            EXPECT_EQ(error.path(), path) << c.name;
        }
    }
}

// The same text is saved twice to show that the second save also draws a temporary name, moving
// the counter from 0 to 1. The snapshot then shows that the missing folders were made and that
// neither temporary file stayed behind.
TEST(FileConfigBackend, SavesCreateFoldersAndNumberTheirTemporaryFiles) {
    ScratchDir dir;
    files::TempCounter counter;
    std::vector<std::string> temp_names;
    FileConfigBackend backend(dir.path() / "app" / "nested" / "config",
                              [names = files::numbered_temp_names("config", counter), &temp_names](const fs::path& target) {
                                  // Records each name on its way to the backend, as the files
                                  // themselves are gone once save() returns. The list is captured
                                  // by reference and so has to outlive the backend.
                                  temp_names.push_back(names(target));
                                  return temp_names.back();
                              });
    backend.save("a = 1");
    backend.save("a = 1");
    EXPECT_EQ(temp_names, (std::vector<std::string>{"config.tmp." + kPid + ".0", "config.tmp." + kPid + ".1"}));
    EXPECT_EQ(tree(dir.path()), (std::map<std::string, std::string>{
                                    {"app", "folder"}, {"app/nested", "folder"}, {"app/nested/config", "file: a = 1"}}));
    EXPECT_EQ(backend.load(), "a = 1");
}

TEST(FileConfigBackend, BareFileNameHasNoParent) {
    try {
        FileConfigBackend("NAME").save("a = 1");
        ADD_FAILURE() << "no error";
    } catch (const ConfigError& error) {
        EXPECT_STREQ(error.what(), "CE009: I/O error at 'NAME': config path has no parent");
    }
    // The name is relative, so a save that went ahead would have left the file in the working
    // directory of the test.
    EXPECT_FALSE(fs::exists("NAME"));
}

// Each case starts from an existing "config", adds one obstacle, and expects save() to throw and
// leave the folder as it was. Between them the cases stop the save at creating the folder, opening
// the temporary file, writing it, and renaming it.
TEST(FileConfigBackend, FailedSaveLeavesEverythingAsItWas) {
    const std::string temp = "config.tmp." + kPid + ".0";  // the first name of a fresh counter
    const struct {
        const char* name;
        std::function<fs::path(const ScratchDir&)> arrange;  // returns the folder the error names
        std::string target;
        std::string error;
        bool limit_file_size = false;
    } cases[] = {
        {"folder cannot be created", [](const ScratchDir& d) { return d.write("blocker", "x"); }, "blocker/config",
         "Not a directory"},
        {"temporary name taken by a folder",
         [&](const ScratchDir& d) {
             fs::create_directory(d.path() / temp);
             return d.path() / temp;
         },
         "config", "Is a directory"},
        {"temporary name is a link",
         [&](const ScratchDir& d) {
             // The link points at a file with content of its own. The expected text is what the
             // system reports for a link it was told not to follow, and the snapshot shows that
             // "victim" was not written through it.
             fs::create_symlink(d.write("victim", "precious"), d.path() / temp);
             return d.path() / temp;
         },
         "config", "Too many levels of symbolic links"},
        {"write fails", [&](const ScratchDir& d) { return d.path() / temp; }, "config", "File too large", true},
        {"rename refused",
         [](const ScratchDir& d) {
             // Turns the target into a folder that is not empty, which a file cannot be renamed
             // onto. By then the temporary file is already written, so this case also shows that
             // it is removed.
             fs::remove(d.path() / "config");
             d.write("config/kept", "inside");
             return d.path() / "config";
         },
         "config", "Is a directory"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("config", "old = true\n");
        // The obstacle is set up before the snapshot is taken, so it belongs to the state that
        // must survive.
        const fs::path reported = c.arrange(dir);
        const auto before = tree(dir.path());

        // A new counter for each case makes the temporary name end in ".0", which the obstacles
        // above rely on.
        files::TempCounter counter;
        FileConfigBackend backend(dir.path() / c.target, files::numbered_temp_names("config", counter));
        try {
            // Declared inside the try block so that unwinding lifts the limit before the handler
            // runs and before the snapshot is compared.
            std::optional<FileSizeLimit> limit;
            if (c.limit_file_size) limit.emplace();
            // 4096 bytes are far beyond the limit of 8, so the write cannot complete when the
            // limit is on.
            backend.save(std::string(4096, 'x'));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ConfigError& error) {
            EXPECT_EQ(error.what(), "CE009: I/O error at '" + reported.string() + "': " + c.error) << c.name;
        }
        EXPECT_EQ(tree(dir.path()), before) << c.name;
    }
}

// Eight threads save five times each to one path through one backend. Which document wins is open,
// but it must be one of the eight in full.
TEST(FileConfigBackend, ConcurrentSavesLeaveOneWholeDocument) {
    ScratchDir dir;
    FileConfigBackend backend(dir.path() / "config");
    std::vector<std::string> documents;
    // Each document is 64 KiB of a single letter from 'a' to 'h', so a mixture of two saves or a
    // shortened one equals none of them.
    for (char c = 'a'; c < 'i'; ++c) documents.emplace_back(64 * 1024, c);
    std::vector<std::thread> writers;
    for (const std::string& document : documents) {
        // The threads hold references into the vector, which is safe to do because it no longer
        // grows and they are joined before it is destroyed.
        writers.emplace_back([&backend, &document] {
            for (int i = 0; i < 5; ++i) backend.save(document);
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_NE(std::find(documents.begin(), documents.end(), backend.load()), documents.end());
    // One entry means that none of the forty saves left its temporary file.
    EXPECT_EQ(tree(dir.path()).size(), 1u);
}

// Backslashes are kept as they are, while a byte that is not UTF-8 is shown as the replacement
// character, EF BF BD, which keeps the description valid text.
TEST(FileConfigBackend, DescribesItselfByItsPath) {
    const struct {
        const char* path;
        const char* description;
    } cases[] = {
        {"/home/u/.config/app/config", "file:/home/u/.config/app/config"},
        {"D:\\cfg\\app\\config", "file:D:\\cfg\\app\\config"},
        {"/tmp/caf\xE9/config", "file:/tmp/caf\xEF\xBF\xBD/config"},
    };
    for (const auto& c : cases) {
        const FileConfigBackend backend(c.path);
        EXPECT_EQ(backend.describe(), c.description);
        EXPECT_TRUE(backend.is_writable());
    }
}

// Stands in for a read-only backend supplied by the application. The location test needs it only
// for its identity: the very same object must come back.
class FixedBackend final : public ConfigBackend {
public:
    std::string load() override { return "fixed"; }
    void save(std::string_view) override { throw ConfigError::read_only_backend(describe()); }
    bool is_writable() const override { return false; }
    std::string describe() const override { return "fixed"; }
};

// The order is the application's own backend, then a given path, then the platform's default. Each
// call leaves out one more of these, so the next in line has to answer.
TEST(ConfigLocation, ApplicationChoiceComesBeforeTheDefault) {
    const platform::PlatformDirs xdg(platform::EnvironmentSnapshot{.platform = platform::Platform::Linux,
                                               .variables = {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}});
    auto file_path = [](const std::shared_ptr<ConfigBackend>& backend) {
        // Casting to a reference throws std::bad_cast for another kind of backend, so a wrong
        // choice fails the test instead of dereferencing null.
        return dynamic_cast<FileConfigBackend&>(*backend).path();
    };

    const auto own = std::make_shared<FixedBackend>();
    EXPECT_EQ(choose_config_backend(own, fs::path("/given"), "demoapp", xdg), own);
    EXPECT_EQ(file_path(choose_config_backend(nullptr, fs::path("/given/file"), "demoapp", xdg)), "/given/file");
    // Both variables are set and XDG_CONFIG_HOME wins over HOME; the application name and "config"
    // are appended to it.
    EXPECT_EQ(file_path(choose_config_backend(nullptr, std::nullopt, "demoapp", xdg)), "/xdg/demoapp/config");
    const platform::PlatformDirs mac(platform::EnvironmentSnapshot{.platform = platform::Platform::MacOs, .variables = {{"HOME", "/Users/u"}}});
    EXPECT_EQ(default_config_path("demoapp", mac), "/Users/u/Library/Application Support/demoapp/config");
}

TEST(ConfigLocation, NoPlatformFolderFailsWithTheApplicationName) {
    const platform::PlatformDirs none(platform::EnvironmentSnapshot{.platform = platform::Platform::Linux, .variables = {}});
    try {
        choose_config_backend(nullptr, std::nullopt, "demoapp", none);
        ADD_FAILURE() << "no error";
    } catch (const ConfigError& error) {
        EXPECT_STREQ(error.what(), "CE009: I/O error at 'demoapp': no platform config directory available");
        EXPECT_EQ(error.io_error(), std::errc::no_such_file_or_directory);
        // With no folder there is no path to report, so the error carries the application name in
        // its place.
        EXPECT_EQ(error.path(), "demoapp");
    }
    // A path or a backend of the application's own needs no platform folder.
    EXPECT_NE(choose_config_backend(nullptr, fs::path("/given"), "demoapp", none), nullptr);
}

}  // namespace
}  // namespace plumewise::foundation::config
