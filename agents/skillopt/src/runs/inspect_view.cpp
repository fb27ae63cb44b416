/*
 * Prints what one optimization step left in its run folder: pretty-printed JSON artifacts, a
 * whole-file diff of the skill versions around the step, and a few fields pulled from update.json.
 * The entry point checks that the run folder and then the step folder exist, and picks one view or
 * prints them all under headings. Output goes through the caller's line sink, piece by piece. An
 * absent artifact becomes a printed note, while one that exists but cannot be read ends the call
 * with an exception, after any earlier sections are already out.
 */
#include <fmt/format.h>

#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/agents/skillopt/runs/run_views.hpp"
#include "plumewise/agents/skillopt/state/run_directory.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/lines.hpp"
#include "runs/run_dir_files.hpp"

namespace plumewise::agents::skillopt::runs {

using config::SkilloptError;

namespace {

namespace fs = std::filesystem;
namespace json_input = foundation::json;

/// None when nothing is at `path`; JSON null for content that is not JSON. Objects keep their
/// members in byte order of the keys.
std::optional<nlohmann::json> read_optional_json(const fs::path& path) {
    if (!config::entry_exists(path)) return std::nullopt;
    // The false argument turns parse exceptions off, so bad text comes back as a discarded value,
    // which the next line turns into a plain null that callers can dump.
    nlohmann::json value = nlohmann::json::parse(read_or_io_error(path), nullptr, false);
    if (value.is_discarded()) return nlohmann::json(nullptr);
    return value;
}

// An artifact that is present but not JSON prints as "null", which keeps it distinct from the "(no
// ... artifact)" note for an absent one.
void print_json_artifact(const fs::path& path, std::string_view name, const LineSink& print) {
    const std::optional<nlohmann::json> value = read_optional_json(path);
    if (!value) {
        print(fmt::format("(no {} artifact)", name));
        return;
    }
    print(value->dump(2));
}

void print_skip_info(const fs::path& step_dir, const LineSink& print) {
    const std::optional<nlohmann::json> update = read_optional_json(step_dir / "update.json");
    if (!update) {
        print("(no update.json artifact \u2014 skip information unavailable)");
        return;
    }
    // Gives the member's JSON text, so a string keeps its quotes. The is_object test comes first
    // because update.json may hold an array or have been read as null; those cases and a missing
    // key all give "null".
    const auto member = [&](const char* key) {
        return update->is_object() && update->contains(key) ? (*update)[key].dump() : std::string("null");
    };
    print("Skip info (there is no dedicated skips.json artifact; derived from update.json):");
    print("  budget:        " + member("budget"));
    print("  chosen:        " + member("chosen"));
    print("  skipped_count: " + member("skipped_count"));
}

// Each step's gate decision, the later record winning when a step is recorded twice; none when
// the history does not read.
std::optional<std::map<std::uint32_t, bool>> step_history(const fs::path& run_dir) {
    const auto read_step = [](const nlohmann::json& value) {
        std::pair<std::uint32_t, bool> step;
        json_input::RecordReader record(value, "struct HistoryStep");
        record.required("global_step", step.first);
        record.required("accepted", step.second);
        record.read();
        return step;
    };
    // A missing file and a malformed record both give none, so the caller reports them the same
    // way as a step that is not recorded.
    try {
        const std::string text = foundation::files::read_file(run_dir / "history.json");
        std::map<std::uint32_t, bool> history;
        for (const auto& [step, accepted] : json_input::read_record_text(text, json_input::list_of(read_step))) {
            history[step] = accepted;
        }
        return history;
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    } catch (const json_input::JsonReadError&) {
        return std::nullopt;
    }
}

std::string version_name(std::uint64_t version) { return fmt::format("skill_v{:04}.md", version); }

// Relabels a read failure with the path of the version file, so the message tells which of the two
// versions was at fault.
std::string read_version(const fs::path& path) {
    try {
        return config::read_text_file(path);
    } catch (const SkilloptError& error) {
        throw SkilloptError::artifact_unreadable(error.what(), path);
    }
}

// The whole text before the step removed and the whole text after it added: no line matching.
void load_history_steps(const fs::path& run_dir, std::uint32_t step, const LineSink& print) {
    const auto history = step_history(run_dir);
    if (!history || !history->contains(step)) {
        print(fmt::format("(no diff: step {} is not recorded in {}, so its skill versions cannot be resolved)", step,
                          (run_dir / "history.json").string()));
        return;
    }
    // Reached only once contains has succeeded, so at cannot throw here. A rejected step has no
    // version of its own to compare.
    if (!history->at(step)) {
        print(fmt::format("(no diff: step {0} was rejected, so no new skill version was written \u2014 run "
                          "`optimization inspect --step {0} --show gate` for the scores)",
                          step));
        return;
    }
    std::uint64_t version = 0;
    // The number of accepted steps before this one is the version it started from, counting from
    // 0. With step 1 accepted, 2 rejected and 3 accepted, step 3 counts one and compares
    // skill_v0001.md with skill_v0002.md. This holds only while each accepted step adds exactly
    // one version.
    for (const auto& [earlier, accepted] : *history) {
        if (earlier < step && accepted) ++version;
    }
    const std::string before = version_name(version);
    const std::string after = version_name(version + 1);
    const fs::path skills = run_dir / "skills";
    if (!config::entry_exists(skills / before) || !config::entry_exists(skills / after)) {
        // Names a single missing file: the later version when the earlier one exists, otherwise
        // the earlier one, even if both are gone.
        print(fmt::format("(no diff available: step {} resolves to {} -> {}, but {} is missing under {})", step, before,
                          after, config::entry_exists(skills / before) ? after : before, skills.string()));
        return;
    }
    // Both texts are read before the first header line is printed, so a read failure leaves no
    // half-printed diff.
    const std::string old_text = read_version(skills / before);
    const std::string new_text = read_version(skills / after);
    print("--- " + before);
    print("+++ " + after);
    const auto old_lines = foundation::text::split_lines(old_text);
    const auto new_lines = foundation::text::split_lines(new_text);
    if (old_lines.empty() && new_lines.empty()) return;
    // The counts are those of the whole files: two old lines and three new ones give "@@ -1,2 +1,3
    // @@".
    print(fmt::format("@@ -1,{} +1,{} @@", old_lines.size(), new_lines.size()));
    for (const std::string_view line : old_lines) print("-" + std::string(line));
    for (const std::string_view line : new_lines) print("+" + std::string(line));
}

}  // namespace

void inspect_step(const fs::path& run_dir, std::uint32_t step, InspectShow show, const LineSink& print) {
    require_run_dir(run_dir);
    const fs::path folder = state::step_dir(run_dir, step);
    if (!config::entry_exists(folder)) {
        throw SkilloptError::step_not_found(step, run_dir);
    }
    // Each view is a closure over the same folder and sink, so the single views and the full
    // listing below share one implementation.
    const auto patches = [&] { print_json_artifact(folder / "patch.json", "patch.json", print); };
    const auto diffs = [&] { load_history_steps(run_dir, step, print); };
    const auto gate = [&] { print_json_artifact(folder / "gate.json", "gate.json", print); };
    const auto skips = [&] { print_skip_info(folder, print); };
    // A single view returns here and prints no heading. All falls out of the switch to the headed
    // listing, the only place where rollouts are shown.
    switch (show) {
        case InspectShow::Patches: return patches();
        case InspectShow::Diffs: return diffs();
        case InspectShow::Gate: return gate();
        case InspectShow::Skips: return skips();
        case InspectShow::All: break;
    }
    print("=== patches ===");
    patches();
    print("\n=== diffs ===");
    diffs();
    print("\n=== gate ===");
    gate();
    print("\n=== skips ===");
    skips();
    print("\n=== rollouts ===");
    print_json_artifact(folder / "rollouts.json", "rollouts.json", print);
}

}  // namespace plumewise::agents::skillopt::runs
