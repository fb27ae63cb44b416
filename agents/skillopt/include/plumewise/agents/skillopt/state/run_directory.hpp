#pragma once

// The trainer's files in a run directory: the best skill and its numbered versions, the step
// history, and the JSON files of steps and epochs. Every file is replaced through a temporary
// file and a rename, so a crash never leaves a truncated file that stops the next step or a
// resume, and a reader never sees half a file. Failures throw std::filesystem::filesystem_error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::agents::skillopt::state {

/// The run folder's name for a start time: "2025-03-01T09-05-07Z".
std::string run_dir_name(core::time::UtcTime time);

/// `run_dir`/steps, made when the training begins.
std::filesystem::path steps_folder(const std::filesystem::path& run_dir);

/// `run_dir`/steps/step_NNNN (at least four digits).
std::filesystem::path step_dir(const std::filesystem::path& run_dir, std::uint32_t global_step);

/// `run_dir`/best_<stem>.md.
std::filesystem::path best_skill_path(const std::filesystem::path& run_dir, std::string_view stem);

/// `text` as best_<stem>.md alone.
void write_best_file(const std::filesystem::path& run_dir, std::string_view stem, std::string_view text);

/// `text` as best_<stem>.md, then as <stem>s/<stem>_vNNNN.md numbered one above the highest
/// version there (0 for none). A versions folder that cannot be listed fails rather than risking
/// an existing version.
void write_best_skill(const std::filesystem::path& run_dir, std::string_view stem, std::string_view text);

/// The folders of a fresh run: the run directory, steps/ and <stem>s/.
void create_training_folders(const std::filesystem::path& run_dir, std::string_view stem);

/// `skill-files` in `run_dir`: what the skill ships besides its document, archived by the run.
std::filesystem::path skill_files_path(const std::filesystem::path& run_dir);

/// Removes the temporary files that runs which ended without cleaning up (a kill) left anywhere
/// below `run_dir`, a running process's own kept, and the run state's temporary of `run_dir`
/// itself, which has no owner in its name; returns how many went.
std::size_t remove_orphaned_run_temporaries(const std::filesystem::path& run_dir);

/// Whether `run_dir` holds any training: a history.json that is not an empty array, a
/// steps/step_* or epoch_* entry, or a version above <stem>s/<stem>_v0000.md. A folder that
/// cannot be read counts as holding some.
bool holds_training(const std::filesystem::path& run_dir, std::string_view stem);

/// The first files of a fresh run: the starting text as best and as version 0000, and "[]" as
/// the history.
void write_starting_files(const std::filesystem::path& run_dir, std::string_view stem, std::string_view text);

/// One completed step in history.json.
struct StepRecord {
    bool accepted = false;
    std::uint32_t epoch = 0;
    std::uint32_t global_step = 0;
    std::string hash_after;
    std::string hash_before;
    bool no_edit = false;
    /// The candidate's gate score; the best score when no gate ran.
    double score_candidate = 0;
    double score_current = 0;
};

/// Appends `record` to history.json (a missing file counts as "[]"). A file that is not a JSON
/// array is refused and left as it is: config::TextgradError Io "history.json exists but is
/// unparseable (...)".
void append_step_record(const std::filesystem::path& run_dir, const StepRecord& record);

/// The epoch folder's slow_update.json and meta_skill.json: after a revision, or with
/// {"reason": "pipeline_noop"} when the optimizer gave none (`strategy` none).
void write_slow_update_json(const std::filesystem::path& epoch_folder, std::optional<bool> accepted,
                            std::string_view mode);
void write_meta_skill_json(const std::filesystem::path& epoch_folder, std::uint32_t epoch,
                           const std::optional<std::string>& strategy);

}  // namespace plumewise::agents::skillopt::state
