/*
 * Checks the session file format, the store that keeps such files in a folder, and the timestamps
 * and ids that go with them. A saved session becomes a JSON file named after its id, and
 * index.json beside it maps a working folder to the session id last written for it. Most store
 * tests save a sample session, load it again and compare the whole value.
 */
#include "plumewise/agents/runtime/sessions/session_store.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::runtime::sessions {
namespace {

namespace fs = std::filesystem;
using plumewise::testing::read_file;
using plumewise::testing::ScratchDir;

// The three turns cover plain text, tool calls and tool results. The times are fixed, so two
// samples with the same id compare equal.
SessionFile sample(std::string id = "s-1") {
    return {std::move(id),
            "tarnex",
            "2024-01-01T00:00:00Z",
            "2024-01-01T00:00:00Z",
            "/work",
            {{.role = "user", .content = "go"},
             {.role = "assistant", .content = "", .tool_calls = std::vector<SessionToolCall>{{"c1", "read_file", "{}"}}},
             {.role = "tool", .content = "", .tool_results = std::vector<SessionToolResult>{{"c1", "", "text"}}}}};
}

TEST(SessionFile, WritesItsKeysInOrderAndReadsItBack) {
    const std::string text = serialize_session(sample());
    // Looks at the raw text because parsing into nlohmann::json sorts the keys and would hide the
    // order in which they were written.
    EXPECT_TRUE(text.starts_with("{\n  \"session_id\": \"s-1\",\n  \"agent\": \"tarnex\",\n  \"created_at\""));
    EXPECT_NE(text.find(R"("tool_calls": [)"), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_EQ(parse_session(text), sample());
}

TEST(SessionFile, ReadsExtraKeysNullCallsAndArraysButNotMissingOrRepeatedKeys) {
    const std::string base = R"("session_id":"s","agent":"tarnex","created_at":"t","updated_at":"t",)";
    // The second turn uses the array form, role and then content. A null tool_calls reads as
    // absent, and writing the session again drops the key instead of storing null.
    const SessionFile lenient = parse_session(
        "{" + base + R"("cwd":"/w","extra":1,"turns":[{"role":"user","content":"a","tool_calls":null},["assistant","b"]]})");
    ASSERT_EQ(lenient.turns.size(), 2u);
    EXPECT_FALSE(lenient.turns[0].tool_calls);
    EXPECT_EQ(lenient.turns[1], (SessionTurn{.role = "assistant", .content = "b"}));
    EXPECT_EQ(serialize_session(lenient).find("tool_calls"), std::string::npos);

    // The texts break one rule each: cwd is missing, cwd appears twice, and a turn has no content.
    for (const std::string& bad : {"{" + base + R"("turns":[]})", "{" + base + R"("cwd":"a","cwd":"b","turns":[]})",
                                   "{" + base + R"("cwd":"a","turns":[{"role":"user"}]})"}) {
        EXPECT_THROW(parse_session(bad), plumewise::foundation::json::JsonReadError) << bad;
    }
}

TEST(SessionStore, SavesAndLoadsAndReportsWhatCannotBeLoaded) {
    const ScratchDir folder;
    SessionStore::save(folder.path(), sample());
    EXPECT_EQ(SessionStore::load(folder.path(), "s-1"), sample());

    folder.write("broken.json", "[");
    // A lone 0xFF byte is not valid UTF-8, so this file is reported as Io, while the readable but
    // incomplete "[" is reported as Parse.
    folder.write("binary.json", "\xff");
    struct Case {
        std::string id;
        SessionLoadError::Kind kind;
    };
    // An id that leads out of the folder gets the same answer as an id without a file.
    const Case cases[] = {{"missing", SessionLoadError::Kind::NotFound},
                          {"../s-1", SessionLoadError::Kind::NotFound},
                          {"broken", SessionLoadError::Kind::Parse},
                          {"binary", SessionLoadError::Kind::Io}};
    for (const Case& c : cases) {
        try {
            SessionStore::load(folder.path(), c.id);
            ADD_FAILURE() << c.id;
        } catch (const SessionLoadError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.id;
            EXPECT_EQ(error.id(), c.id);
        }
    }
    // The slash in the id makes the save throw, and no folder named "a" is left behind.
    EXPECT_THROW(SessionStore::save(folder.path(), sample("a/b")), std::runtime_error);
    EXPECT_FALSE(fs::exists(folder.path() / "a"));
}

TEST(SessionStore, TheIndexMapsFoldersAndADamagedOneIsReplaced) {
    const ScratchDir folder;
    SessionStore::write_index(folder.path(), "/a", "s1");
    SessionStore::write_index(folder.path(), "/b", "s2");
    // Writing /a again replaces s1 with s3 and leaves the entry for /b alone.
    SessionStore::write_index(folder.path(), "/a", "s3");
    EXPECT_EQ(nlohmann::json::parse(read_file(folder.path() / "index.json")), (nlohmann::json{{"/a", "s3"}, {"/b", "s2"}}));

    // The index is damaged in four ways: not an object, cut off, a value that is not a string, and
    // a repeated key. In each case the old content is dropped whole, so only /c remains.
    for (const std::string damaged : {"[1]", "{", R"({"/a":1})", R"({"/a":"s","/a":"t"})"}) {
        folder.write("index.json", damaged);
        SessionStore::write_index(folder.path(), "/c", "s4");
        EXPECT_EQ(nlohmann::json::parse(read_file(folder.path() / "index.json")), (nlohmann::json{{"/c", "s4"}})) << damaged;
    }
}

TEST(SessionStore, TwoSavesAtOnceLeaveAWholeFileAndNoTemporaryFiles) {
    const ScratchDir folder;
    SessionFile big = sample("shared");
    // 200 turns of 500 characters give about 100,000 characters against three short turns, so a
    // file mixing both sessions would equal neither.
    big.turns.assign(200, SessionTurn{.role = "user", .content = std::string(500, 'x')});
    // Both threads use the same id and the same working folder, so they compete for both files in
    // each of the 20 rounds.
    auto save_often = [&](const SessionFile& session) {
        for (int i = 0; i < 20; ++i) {
            SessionStore::save(folder.path(), session);
            SessionStore::write_index(folder.path(), "/w", session.session_id);
        }
    };
    std::thread first(save_often, big);
    std::thread second(save_often, sample("shared"));
    // Both writers must be done before the folder is read, or the listing could catch a save
    // halfway.
    first.join();
    second.join();
    const SessionFile loaded = SessionStore::load(folder.path(), "shared");
    // Either thread may save last, so either session is right as long as it is complete.
    EXPECT_TRUE(loaded == big || loaded == sample("shared"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"index.json", "shared.json"}));
}

TEST(SessionTimes, CountWholeSecondsFromTheEpoch) {
    using namespace std::chrono;
    // 2000 is divisible by 400 and so has a 29 February; one day later must be 1 March.
    const sys_days leap_day = year{2000} / February / 29;
    // A moment before the epoch is held at the epoch, so minus five seconds still reads
    // 1970-01-01T00:00:00Z. Fractions are cut, not rounded: 23:59:59.999 stays in 2024.
    const struct {
        system_clock::time_point moment;
        std::string text;
    } cases[] = {
        {leap_day, "2000-02-29T00:00:00Z"},
        {leap_day + days{1}, "2000-03-01T00:00:00Z"},
        {sys_days{}, "1970-01-01T00:00:00Z"},
        {sys_days{} - seconds{5}, "1970-01-01T00:00:00Z"},
        {sys_days{year{2024} / December / 31} + hours{23} + minutes{59} + seconds{59} + milliseconds{999},
         "2024-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(utc_timestamp(c.moment), c.text);
}

TEST(SessionIds, AreFreshLowerCaseUuids) {
    const std::string first = new_session_id();
    EXPECT_EQ(first.size(), 36u);
    // Index 14 opens the third group, after 8 + 1 + 4 + 1 characters, and holds the UUID version;
    // 4 means a random one.
    EXPECT_EQ(first[14], '4');
    EXPECT_EQ(first.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_NE(first, new_session_id());
}

}  // namespace
}  // namespace plumewise::agents::runtime::sessions
