/*
 * Defines the layout of a run folder and does its writing: step folders, the best file, numbered
 * versions, the history and small per-epoch records. Folders are created first, then the starting
 * files, and after that each step appends to the history. Content files are replaced atomically.
 * The same naming rules serve to find the next version number, to clear leftover temporaries and
 * to tell whether a folder already holds training.
 */
#include "plumewise/agents/skillopt/state/run_directory.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/agents/skillopt/state/json_file.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::skillopt::state {

namespace fs = std::filesystem;

namespace {

// The status, inspect and closing-line code spell this name out themselves, so a change here must
// be made there too.
constexpr const char* kHistoryFile = "history.json";

// A stem of "skill" gives "skills", the folder name the diff view has written out.
fs::path versions_dir(const fs::path& run_dir, std::string_view stem) {
    return run_dir / (std::string(stem) + "s");
}

// The number of "<stem>_v<digits>.md"; none for any other name.
std::optional<std::uint32_t> version_number(std::string_view name, std::string_view stem) {
    const std::string prefix = std::string(stem) + "_v";
    if (!name.starts_with(prefix) || !name.ends_with(".md")) return std::nullopt;
    // The 3 is the length of ".md". The prefix ends in "v", which ".md" does not contain, so the
    // two cannot overlap and the length cannot drop below zero.
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 3);
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole middle part must be a number that fits 32 bits: "skill_v0012.md" gives 12, while
    // "skill_v12a.md", "skill_v.md" and "skill_v4294967296.md" give none.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

std::uint64_t next_version(const fs::path& folder, std::string_view stem) {
    std::uint64_t next = 0;
    // The iterator throws when the folder cannot be listed: guessing a number could overwrite a version.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (const auto number = version_number(entry.path().filename().string(), stem)) {
            // One past the highest number found, so gaps are not reused: versions 0, 1 and 5 give
            // 6. Widening before the addition keeps the largest 32-bit number from wrapping to 0.
            next = std::max<std::uint64_t>(next, std::uint64_t{*number} + 1);
        }
    }
    return next;
}

// Both token counts are written as null, whatever the step used.
nlohmann::json step_record_json(const StepRecord& record) {
    return {{"accepted", record.accepted},       {"epoch", record.epoch},
            {"global_step", record.global_step}, {"hash_after", record.hash_after},
            {"hash_before", record.hash_before}, {"input_tokens", nullptr},
            {"no_edit", record.no_edit},         {"output_tokens", nullptr},
            {"score_candidate", record.score_candidate}, {"score_current", record.score_current}};
}

}  // namespace

// Hyphens stand in for the colons of a usual timestamp, which some file systems refuse in names.
// Padding makes the names sort by time. Fractions of a second are dropped, so two runs started
// within the same second get the same name.
std::string run_dir_name(core::time::UtcTime time) {
    using namespace std::chrono;
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(floor<seconds>(time - day));
    return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

fs::path steps_folder(const fs::path& run_dir) { return run_dir / "steps"; }

fs::path step_dir(const fs::path& run_dir, std::uint32_t global_step) {
    // Four digits are the minimum: step 7 gives step_0007 and step 12345 gives step_12345.
    return steps_folder(run_dir) / fmt::format("step_{:04}", global_step);
}

fs::path best_skill_path(const fs::path& run_dir, std::string_view stem) {
    return run_dir / fmt::format("best_{}.md", stem);
}

void write_best_file(const fs::path& run_dir, std::string_view stem, std::string_view text) {
    foundation::files::write_file_atomically(best_skill_path(run_dir, stem), text);
}

// Replaces the best file, then stores the same text under the next version number. The versions
// folder must already exist, because listing it throws otherwise; create_training_folders makes
// it.
void write_best_skill(const fs::path& run_dir, std::string_view stem, std::string_view text) {
    write_best_file(run_dir, stem, text);
    const fs::path folder = versions_dir(run_dir, stem);
    const std::uint64_t number = next_version(folder, stem);
    foundation::files::write_file_atomically(folder / fmt::format("{}_v{:04}.md", stem, number), text);
}

void create_training_folders(const fs::path& run_dir, std::string_view stem) {
    fs::create_directories(steps_folder(run_dir));
    fs::create_directories(versions_dir(run_dir, stem));
}

fs::path skill_files_path(const fs::path& run_dir) { return run_dir / "skill-files"; }

std::size_t remove_orphaned_run_temporaries(const fs::path& run_dir) {
    // Per folder, the names whose temporaries ("<name>.tmp.<owner>.<n>") lie there.
    std::map<fs::path, std::set<std::string>> names;
    std::size_t removed = 0;
    std::error_code error;
    // The first listing error ends the walk quietly, and the names gathered up to then are still
    // handled below. A missing folder therefore gives 0.
    for (fs::recursive_directory_iterator it(run_dir, error), end; !error && it != end; it.increment(error)) {
        const std::string file = it->path().filename().string();
        // The state's own temporary has one name, whoever wrote it; a run at work on the folder
        // would replace it whole.
        if (file == "runtime_state.json.tmp" && it->path().parent_path() == run_dir) {
            // A separate error code, so that a failed removal does not end the walk through the
            // loop condition.
            std::error_code ignored;
            removed += fs::remove(it->path(), ignored) ? 1 : 0;
            continue;
        }
        // The name before the marker is kept: "history.json.tmp.12.3" gives "history.json". A file
        // whose name starts with the marker has no base name and is skipped.
        const std::size_t at = file.find(".tmp.");
        if (at != std::string::npos && at > 0) names[it->path().parent_path()].insert(file.substr(0, at));
    }
    for (const auto& [folder, bases] : names) {
        // The views point into the strings of the set, which stays unchanged while they are in
        // use.
        const std::vector<std::string_view> views(bases.begin(), bases.end());
        removed += foundation::files::remove_orphaned_temp_files(folder, views);
    }
    return removed;
}

// Doubt counts as training: a history that is not a JSON array gives true, as does one with any
// entry. An empty array or no history leaves the decision to the folders.
bool holds_training(const fs::path& run_dir, std::string_view stem) {
    std::error_code error;
    if (const std::optional<std::string> history = foundation::files::read_file_if_exists(run_dir / kHistoryFile)) {
        const nlohmann::json steps = nlohmann::json::parse(*history, nullptr, false);
        if (!steps.is_array() || !steps.empty()) return true;
    }
    const auto any_entry = [&](const fs::path& folder, const auto& counts) {
        // Looks at the link itself, so a dangling symlink counts as present; listing it then
        // fails, which gives true.
        if (!fs::exists(fs::symlink_status(folder, error))) return false;
        fs::directory_iterator it(folder, error);
        // A folder that cannot be listed may hold anything.
        if (error) return true;
        for (fs::directory_iterator end; it != end; it.increment(error)) {
            if (error) return true;
            if (counts(it->path().filename().string())) return true;
        }
        return false;
    };
    return any_entry(steps_folder(run_dir), [](const std::string& name) { return name.starts_with("step_"); }) ||
           any_entry(run_dir, [](const std::string& name) { return name.starts_with("epoch_"); }) ||
           any_entry(versions_dir(run_dir, stem), [&](const std::string& name) {
               const std::optional<std::uint32_t> number = version_number(name, stem);
               // Version 0 is the starting text from write_starting_files and does not show that
               // training took place.
               return number && *number > 0;
           });
}

// In a fresh folder this writes version 0 and an empty history, a state that holds_training
// reports as untrained. Needs the folders from create_training_folders.
void write_starting_files(const fs::path& run_dir, std::string_view stem, std::string_view text) {
    write_best_skill(run_dir, stem, text);
    foundation::files::write_file_atomically(run_dir / kHistoryFile, "[]");
}

// Reads the whole history, adds one record and replaces the file, so a reader finds either the old
// array or the new one. A missing file starts a new array.
void append_step_record(const fs::path& run_dir, const StepRecord& record) {
    const fs::path path = run_dir / kHistoryFile;
    nlohmann::json history = nlohmann::json::array();
    if (const std::optional<std::string> text = foundation::files::read_file_if_exists(path)) {
        std::string problem;
        try {
            history = nlohmann::json::parse(*text);
            // Valid JSON of another type is refused too; an object gives "expected a JSON array,
            // found object".
            if (!history.is_array()) problem = "expected a JSON array, found " + std::string(history.type_name());
        } catch (const nlohmann::json::exception& error) {
            problem = error.what();
        }
        // Thrown before anything is written, so the existing content stays as it was.
        if (!problem.empty()) {
            throw config::TextgradError(config::TextgradError::Kind::Io,
                                        "history.json exists but is unparseable (" + problem +
                                            "); refusing to overwrite it \u2014 inspect or move the file aside to "
                                            "continue");
        }
    }
    history.push_back(step_record_json(record));
    write_json_file(path, history);
}

// Without a decision the record says accepted false with a reason, and mode is left out; the
// reason is what tells this case from a real rejection.
void write_slow_update_json(const fs::path& epoch_folder, std::optional<bool> accepted, std::string_view mode) {
    const nlohmann::json value = accepted ? nlohmann::json{{"accepted", *accepted}, {"mode", mode}}
                                          : nlohmann::json{{"accepted", false}, {"reason", "pipeline_noop"}};
    write_json_file(epoch_folder / "slow_update.json", value);
}

void write_meta_skill_json(const fs::path& epoch_folder, std::uint32_t epoch,
                           const std::optional<std::string>& strategy) {
    // Only an absent strategy counts as a no-op; an empty string is still written as the strategy.
    const nlohmann::json value = strategy ? nlohmann::json{{"epoch", epoch}, {"strategy", *strategy}}
                                          : nlohmann::json{{"epoch", epoch}, {"reason", "pipeline_noop"}};
    write_json_file(epoch_folder / "meta_skill.json", value);
}

}  // namespace plumewise::agents::skillopt::state
