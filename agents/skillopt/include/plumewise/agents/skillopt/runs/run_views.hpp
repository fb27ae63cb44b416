#pragma once

// The read-only views of a run directory: the status table, one step's artifacts, and the export
// of the best skill. They read while a run may write, and never change the run directory.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::agents::skillopt::runs {

/// Takes one line (or one block of lines) of a view's output, for standard output.
using LineSink = std::function<void(std::string_view)>;

/// One rendering of the status of `run_dir` (as given, for the summary line): the summary, an
/// empty line, the header, the rule and one row per history record. A history that does not read
/// gives no rows. Throws config::SkilloptError.
std::vector<std::string> status_lines(const std::filesystem::path& run_dir);

/// Prints the status of `run_dir`; with `watch` again after every `interval`, below the last one,
/// until a rendering fails. Throws config::SkilloptError.
void show_status(const std::filesystem::path& run_dir, bool watch, const LineSink& print,
                 std::chrono::milliseconds interval = std::chrono::seconds(2));

/// The sections `optimization inspect` can show.
enum class InspectShow { Patches, Diffs, Gate, Skips, All };

/// Prints the chosen sections of step `step`'s artifacts. A section that fails ends it with its
/// error after the sections already printed. Throws config::SkilloptError.
void inspect_step(const std::filesystem::path& run_dir, std::uint32_t step, InspectShow show, const LineSink& print);

/// Copies the run's best_skill.md to `destination`, making its folder and replacing a file there.
/// Throws config::SkilloptError; writes nothing when the run has no best file.
void export_best_skill(const std::filesystem::path& run_dir, const std::filesystem::path& destination);

}  // namespace plumewise::agents::skillopt::runs
