/*
 * Stores a run's position, scores, rejected patches and optimizer strategy as one JSON file in the
 * run folder, and reads it back for a resume. Saving builds the whole text in memory first and
 * then hands it to an atomic write that goes through a temporary file. Loading goes the opposite
 * way, and its field readers mirror the field writers, so a key added on one side has to be added
 * on the other. Failures to read or parse reach the caller as one error kind, while save lets file
 * errors through for its callers to translate.
 */
#include "plumewise/agents/skillopt/state/runtime_state.hpp"

#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/config/run_config_json.hpp"
#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/agents/skillopt/edits/edit_json.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::skillopt::state {
namespace {

namespace json_input = foundation::json;
using config::TextgradError;

constexpr const char* kStateFile = "runtime_state.json";
// A fixed name, not a numbered one: one run writes its own state, one save after another.
constexpr const char* kTempFile = "runtime_state.json.tmp";

nlohmann::ordered_json rejected_to_json(const RejectedPatch& rejected) {
    return {{"patch", edits::patch_to_json(rejected.patch)},
            {"text_snapshot", rejected.text_snapshot},
            {"score_delta", rejected.score_delta}};
}

// Reads the keys that rejected_to_json writes. They are required, so a patch without its
// score_delta is malformed rather than read as a delta of zero.
RejectedPatch rejected_from_json(const nlohmann::json& value) {
    RejectedPatch rejected;
    json_input::RecordReader record(value, "struct RejectedPatch");
    record.required("patch", rejected.patch, edits::patch_from_json);
    record.required("text_snapshot", rejected.text_snapshot);
    record.required("score_delta", rejected.score_delta);
    record.read();
    return rejected;
}

RuntimeState state_from_json(const nlohmann::json& value) {
    RuntimeState state;
    json_input::RecordReader record(value, "struct RuntimeState");
    record.required("config", state.config, config::run_config_from_json);
    record.required("epoch", state.epoch);
    record.required("step_in_epoch", state.step_in_epoch);
    record.required("global_step", state.global_step);
    record.required("best_score", state.best_score);
    record.required("current_score", state.current_score);
    record.required("rejected_edit_buffer", state.rejected_edit_buffer, json_input::list_of(rejected_from_json));
    record.required("optimizer_strategy", state.optimizer_strategy);
    record.read();
    return state;
}

}  // namespace

std::string runtime_state_text(const RuntimeState& state) {
    // Made an array up front, because a default JSON value is null and an empty buffer would then
    // be written as null instead of [].
    nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
    for (const RejectedPatch& patch : state.rejected_edit_buffer) rejected.push_back(rejected_to_json(patch));
    const nlohmann::ordered_json json = {
        {"config", config::run_config_to_json(state.config)},
        {"epoch", state.epoch},
        {"step_in_epoch", state.step_in_epoch},
        {"global_step", state.global_step},
        {"best_score", state.best_score},
        {"current_score", state.current_score},
        {"rejected_edit_buffer", std::move(rejected)},
        {"optimizer_strategy", state.optimizer_strategy},
    };
    // The ordered type keeps the keys in the order listed above. dump throws on a string that is
    // not valid UTF-8, and save calls this before it touches the disk.
    return json.dump(2);
}

void RuntimeState::save(const std::filesystem::path& run_dir) const {
    foundation::files::write_file_atomically(run_dir / kStateFile, runtime_state_text(*this),
                                            [](const std::filesystem::path&) { return std::string(kTempFile); });
}

// Looks at the link itself, so a dangling symlink still counts as state and a resume goes on to
// load instead of starting over. The error code overload keeps a failed lookup from throwing.
bool has_runtime_state(const std::filesystem::path& run_dir) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(run_dir / kStateFile, error));
}

RuntimeState RuntimeState::load(const std::filesystem::path& run_dir) {
    std::string text;
    try {
        text = foundation::files::read_file(run_dir / kStateFile);
    } catch (const std::filesystem::filesystem_error& error) {
        // Only the system's reason is quoted. The kind is the same as for malformed text, so a
        // caller needs one case for a state it cannot resume from.
        throw TextgradError(TextgradError::Kind::ResumeStateCorrupt,
                            "cannot read runtime_state.json: " + error.code().message());
    }
    try {
        return json_input::read_record_text(text, state_from_json);
    } catch (const json_input::JsonReadError& error) {
        throw TextgradError(TextgradError::Kind::ResumeStateCorrupt,
                            std::string("malformed runtime_state.json: ") + error.what());
    }
}

}  // namespace plumewise::agents::skillopt::state
