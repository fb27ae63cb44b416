/*
 * Checks that a run's resume state survives the trip through runtime_state.json and that a damaged
 * file is refused as a whole. sample_state supplies a filled state, changed_text alters its JSON
 * to make test files, and load_failure turns a refusal into its message. Saving goes through
 * runtime_state.json.tmp and a rename, so the tests also look at what remains when either of these
 * fails.
 */
#include "plumewise/agents/skillopt/state/runtime_state.hpp"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::skillopt::state {
namespace {

namespace fs = std::filesystem;
using config::TextgradError;

// The scores are exact binary fractions and the strategy holds a line break, which has to be
// escaped in the file and come back unchanged.
RuntimeState sample_state() {
    RuntimeState state;
    state.config.n_epochs = 2;
    state.config.batch_size = 1;
    state.config.accumulation = 1;
    state.config.aggregate_group_size = 2;
    state.config.lr_0 = 3;
    state.config.pass_threshold = 1;
    state.config.gate_trials = 1;
    state.config.target_agent = "claude";
    state.config.optimizer_agent = "claude";
    state.config.artifact_stem = "skill";
    state.epoch = 1;
    state.step_in_epoch = 2;
    state.global_step = 5;
    state.best_score = 0.5;
    state.current_score = 0.25;
    state.optimizer_strategy = "Prefer small edits.\nKeep examples.";
    return state;
}

// Checks the error kind here, so callers compare the message alone. A load that succeeds returns
// "loaded", which matches no expected message and so fails the caller's check.
std::string load_failure(const fs::path& run_dir) {
    try {
        RuntimeState::load(run_dir);
    } catch (const TextgradError& error) {
        EXPECT_EQ(error.kind(), TextgradError::Kind::ResumeStateCorrupt);
        return error.what();
    }
    return "loaded";
}

// The sample's file text with `change` made to its JSON.
template <class Change>
std::string changed_text(Change change) {
    // The ordered variant keeps the keys in the order they were written; plain nlohmann::json
    // would sort them.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(runtime_state_text(sample_state()));
    change(json);
    return json.dump(2);
}

TEST(RuntimeState, SavesAndLoadsBackEqual) {
    const testing::ScratchDir run;
    // The first state has an empty buffer and no target model; the second fills both, so the
    // absent and present forms each make the trip.
    std::vector<RuntimeState> states(2, sample_state());
    states[1].config.target_model = "small";
    states[1].config.parallel = 3;
    states[1].rejected_edit_buffer = {
        {.patch = {{.op = edits::EditOp::Replace, .target = "a", .content = "b", .impact = 0.5}},
         .text_snapshot = "b\n",
         .score_delta = -0.125},
        {.patch = {}, .text_snapshot = "", .score_delta = 0}};
    // The second save lands on the first one's file, so replacing an existing state is covered
    // too.
    for (const RuntimeState& state : states) {
        state.save(run.path());
        EXPECT_EQ(RuntimeState::load(run.path()), state);
        EXPECT_FALSE(fs::exists(run.path() / "runtime_state.json.tmp"));
    }
    const std::string empty_buffer = runtime_state_text(states[0]);
    // An empty buffer stays on one line as [], and an unset model is written as null instead of
    // being left out.
    EXPECT_NE(empty_buffer.find("\n  \"rejected_edit_buffer\": [],\n"), std::string::npos);
    EXPECT_NE(empty_buffer.find("\n    \"target_model\": null,\n"), std::string::npos);
    EXPECT_EQ(empty_buffer.back(), '}');
    states[0].save(run.path());
    // The saved file is exactly runtime_state_text, with no line break added after the last brace.
    EXPECT_EQ(testing::read_file(run.path() / "runtime_state.json"), empty_buffer);
}

TEST(RuntimeState, RefusesAFileThatIsNotAWholeState) {
    const std::string malformed = "TEXTGRAD_RESUME_STATE_CORRUPT: malformed runtime_state.json: ";
    // Each row pairs a file's text with a fragment of the expected message. An epoch of -1 must
    // not wrap to a large unsigned number, a second document after a whole state is an error, and
    // a repeated key is refused although a plain nlohmann parse would silently keep one value.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "missing field `config` at line 1 column"},
        {changed_text([](auto& json) { json.erase("optimizer_strategy"); }), "missing field `optimizer_strategy`"},
        {changed_text([](auto& json) { json["config"].erase("artifact_stem"); }), "missing field `artifact_stem`"},
        {changed_text([](auto& json) {
             json["rejected_edit_buffer"] = nlohmann::ordered_json::parse(R"([{"patch": [], "text_snapshot": ""}])");
         }),
         "missing field `score_delta`"},
        {changed_text([](auto& json) { json["epoch"] = -1; }), "expected an unsigned 32-bit integer"},
        {runtime_state_text(sample_state()) + "\n{}", " at line "},
        {"not json", " at line 1 column"},
        {R"({"epoch": 1, "epoch": 2})", "duplicate field `epoch` at line 1 column"},
    };
    for (const auto& [text, fault] : cases) {
        const testing::ScratchDir run;
        run.write("runtime_state.json", text);
        const std::string failure = load_failure(run.path());
        EXPECT_EQ(failure.rfind(malformed, 0), 0U) << failure;
        EXPECT_NE(failure.find(fault), std::string::npos) << failure;
    }
}

TEST(RuntimeState, LoadPassesOverUnknownKeys) {
    const testing::ScratchDir run;
    run.write("runtime_state.json", changed_text([](auto& json) { json["later_key"] = {1, 2}; }));
    EXPECT_EQ(RuntimeState::load(run.path()), sample_state());
}

TEST(RuntimeState, LoadOfAMissingFileGivesTheSystemText) {
    const testing::ScratchDir run;
    EXPECT_FALSE(has_runtime_state(run.path()));
    EXPECT_EQ(load_failure(run.path()),
              "TEXTGRAD_RESUME_STATE_CORRUPT: cannot read runtime_state.json: No such file or directory");
    // A folder under that name cannot be read as a state, yet it counts as present: the check asks
    // if the name is taken, not if the content is usable.
    std::filesystem::create_directory(run.path() / "runtime_state.json");
    EXPECT_TRUE(has_runtime_state(run.path())) << "a damaged state is no missing one";
}

TEST(RuntimeState, AFailedSaveKeepsThePreviousFile) {
    const std::vector<std::string> blocked_names = {"runtime_state.json.tmp", "runtime_state.json"};
    for (const std::string& blocked : blocked_names) {
        const testing::ScratchDir run;
        // A folder at the .tmp name stops the temporary from being opened; one at the final name
        // lets it be written and makes the rename fail.
        const bool rename_fails = blocked == "runtime_state.json";
        // The good save has to come before the .tmp name is blocked, or there would be no previous
        // file to keep.
        if (!rename_fails) sample_state().save(run.path());
        const std::string before = rename_fails ? "" : testing::read_file(run.path() / "runtime_state.json");
        fs::create_directory(run.path() / blocked);
        RuntimeState next = sample_state();
        // The sample has step 5, so a write that slipped through would change the text compared
        // below.
        next.global_step = 6;
        try {
            next.save(run.path());
            ADD_FAILURE() << blocked << ": saved";
        } catch (const fs::filesystem_error& error) {
            // Opening a folder for writing and renaming a file over a folder both report EISDIR.
            EXPECT_EQ(error.code().value(), EISDIR) << blocked << ": " << error.what();
        }
        if (rename_fails) {
            EXPECT_TRUE(fs::is_directory(run.path() / blocked));
        } else {
            EXPECT_EQ(testing::read_file(run.path() / "runtime_state.json"), before);
        }
    }
}

}  // namespace
}  // namespace plumewise::agents::skillopt::state
