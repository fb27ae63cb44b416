#pragma once

// Reading and writing a run directory's JSON files. Files are written pretty (two spaces, no line
// feed after the closing brace) through a temporary file renamed over the target, so a crash never
// leaves half a file; reads are strict and never repair.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"

namespace plumewise::agents::evals::artifacts {

/// `<agent_dir>/<case_id>`. Every case folder is joined here: an id that is "", ".", "..", or holds
/// "/", "\" or NUL would name a folder elsewhere, and throws ArtifactError InvalidCaseId.
std::filesystem::path case_dir(const std::filesystem::path& agent_dir, std::string_view case_id);
/// `<case_dir>/trial-<trial>`.
std::filesystem::path trial_dir(const std::filesystem::path& case_dir, std::uint32_t trial);

/// `<agent_dir>/workspaces`, where the isolated workspaces of failed trials are kept.
std::filesystem::path kept_workspaces_dir(const std::filesystem::path& agent_dir);
/// Where the kept workspace a trial recorded as `recorded` may be, in the order to look: by its
/// name in `agent_dir`'s kept workspaces first (the run folder may have moved since), then where
/// it was recorded.
std::array<std::filesystem::path, 2> kept_workspace_places(const std::filesystem::path& agent_dir,
                                                           const std::filesystem::path& recorded);

/// The skill folder in a kept workspace: the longest tail of `skill_path` (the path the trial
/// saw, gone since the workspace moved) that is a folder in one of kept_workspace_places; a place
/// whose workspace lacks it gives way to the next. None when no place holds it.
std::optional<std::filesystem::path> kept_skill_folder(const std::filesystem::path& agent_dir,
                                                       const std::filesystem::path& skill_path,
                                                       const std::filesystem::path& retained_workspace);

/// 2026-09-04T12-00-00: digits with "-" at 4, 7, 13 and 16 and "T" at 10, the time part of a run
/// folder's name.
bool is_run_stamp(std::string_view text);

/// Whether `name` is a run folder's: the stamp and "Z", maybe with "-<n>".
bool is_run_folder_name(std::string_view name);

/// Whether `folder` is the folder of one finished eval run: named as one (is_run_folder_name),
/// holding an agent folder with a summary.json. Links are not followed.
bool is_eval_run_folder(const std::filesystem::path& folder);

/// Writes `<agent_dir>/summary.json`; the folder must exist. Throws ArtifactError Json or Io.
void write_summary_json(const std::filesystem::path& agent_dir, const SummaryResult& summary);
/// The summary as summary.json holds it, for commands that print it. Throws ArtifactError Json.
std::string summary_to_json(const SummaryResult& summary);
/// Reads `<agent_dir>/summary.json`. Throws ArtifactError Io (unreadable, missing, not UTF-8) or
/// Json (not a summary; the message names line and column).
SummaryResult read_summary_json(const std::filesystem::path& agent_dir);

/// Writes `<case_dir>/aggregated.json`, creating the case folder with its parents.
void write_aggregated_json(const std::filesystem::path& agent_dir, std::string_view case_id,
                           const CaseTrialsResult& aggregate);

/// The text of a result.json. Throws ArtifactError Json.
std::string trial_result_to_json(const TrialResult& result);
/// Writes `result.json` into `trial_dir`, which must exist. Throws ArtifactError Json or Io.
void write_trial_result_json(const std::filesystem::path& trial_dir, const TrialResult& result);
/// The record of a result.json's text. Throws ArtifactError Json.
TrialResult parse_trial_result(std::string_view text);

/// The complete trial folders of a case (`trial-<n>` holding a regular result.json, n a u32), by
/// trial number with equal numbers in listing order; nothing when the folder does not exist.
/// Throws ArtifactError Io "<case_dir>: <system error>" when the folder cannot be listed.
std::vector<std::pair<std::uint32_t, std::filesystem::path>> load_trial_results(const std::filesystem::path& case_dir);

}  // namespace plumewise::agents::evals::artifacts
