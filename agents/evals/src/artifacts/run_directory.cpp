/*
 * Lays out a run on disk and moves its records between memory and JSON files. Names are checked
 * before they become paths: run folders by their stamp, case folders by the suite's rule, trial
 * folders by their number. Writers render the whole text first and then replace the file in one
 * step; readers load text and pass it to the JSON record readers. Failures of reading, writing and
 * parsing reach callers as ArtifactError, with Io for the file and Json for its content.
 */
#include "plumewise/agents/evals/artifacts/run_directory.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "artifacts/artifact_json.hpp"
#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/suite/case_id.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/files/sorted_listing.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::artifacts {

namespace fs = std::filesystem;

namespace {

// The writer's text without the library's "[json.exception...] " tag.
std::string untagged(const std::string& message) {
    // "[json.exception.type_error.316] invalid byte" becomes "invalid byte". A message without the
    // closing "] " is returned whole, since adding 2 to npos would wrap and cut at the wrong
    // place.
    const std::size_t end = message.find("] ");
    return message.starts_with("[json.exception") && end != std::string::npos ? message.substr(end + 2) : message;
}

template <class Record>
std::string pretty(const Record& record) {
    // Both the project's own serialize error and the JSON library's become a Json error; the
    // library's text alone carries a tag to strip.
    try {
        return to_json(record).dump(2);
    } catch (const foundation::text::SerializeError& failure) {
        throw ArtifactError(ArtifactError::Kind::Json, failure.what());
    } catch (const nlohmann::json::exception& failure) {
        throw ArtifactError(ArtifactError::Kind::Json, untagged(failure.what()));
    }
}

// A crash or a full disk mid-write leaves the old file, never a truncated one that every later
// read would refuse. The folder must exist, as it must for a write in place.
void write_whole(const fs::path& file, const std::string& text) {
    try {
        foundation::files::write_file_atomically(file, text);
    } catch (const fs::filesystem_error& failure) {
        throw ArtifactError(ArtifactError::Kind::Io, failure.code().message());
    }
}

// Runs one record reader over the text and turns its read error into a Json ArtifactError. Other
// exceptions pass through unchanged.
template <class Read>
auto read_json(std::string_view text, Read read) {
    try {
        return foundation::json::read_record_text(text, read);
    } catch (const foundation::json::JsonReadError& failure) {
        throw ArtifactError(ArtifactError::Kind::Json, failure.what());
    }
}

// "trial-" then a u32 in decimal: digits with one optional "+".
std::optional<std::uint32_t> trial_number(const std::string& name) {
    constexpr std::string_view kPrefix = "trial-";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    std::string_view digits = std::string_view(name).substr(kPrefix.size());
    // from_chars takes no leading plus, so it is removed by hand: "trial-+7" gives 7. A second
    // sign fails the digit test below.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Digits alone do not make a u32: "trial-4294967296" is one past the largest value, so
    // from_chars reports an error and the name is no trial.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

// symlink_status looks at the link itself, so a link to a file does not count. A missing path
// simply gives false, without an exception.
bool is_regular_file_here(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(fs::symlink_status(path, ignored));
}

bool is_folder_here(const fs::directory_entry& entry) {
    std::error_code ignored;
    // is_directory follows links, so a link to a folder has to be ruled out separately.
    return entry.is_directory(ignored) && !entry.is_symlink(ignored);
}

}  // namespace

// Checks the shape dddd-dd-ddTdd-dd-dd, where d is a digit. The values are not checked, so a month
// of 99 passes.
bool is_run_stamp(std::string_view text) {
    if (text.size() != 19) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool ok = (i == 4 || i == 7 || i == 13 || i == 16) ? c == '-' : i == 10 ? c == 'T' : (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

// Accepts a stamp and "Z", optionally followed by "-" and at least one digit, as in "Z-2"; a bare
// "Z-" is refused. The length test comes first so that name[19] is in range.
bool is_run_folder_name(std::string_view name) {
    if (name.size() < 20 || !is_run_stamp(name.substr(0, 19)) || name[19] != 'Z') return false;
    const std::string_view suffix = name.substr(20);
    return suffix.empty() || (suffix.size() >= 2 && suffix[0] == '-' &&
                              std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// The cheap name test comes first; then one real subfolder with a summary.json of its own is
// enough. A folder that cannot be listed gives false.
bool is_eval_run_folder(const fs::path& folder) {
    if (!is_run_folder_name(folder.filename().string())) return false;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (is_folder_here(*it) && is_regular_file_here(it->path() / "summary.json")) return true;
    }
    return false;
}

fs::path case_dir(const fs::path& agent_dir, std::string_view case_id) {
    // The id may come from data, and it has to be a plain folder name before it is joined, so that
    // the result is one folder directly below agent_dir.
    if (!suite::is_plain_folder_name(case_id)) throw ArtifactError(ArtifactError::Kind::InvalidCaseId, std::string(case_id));
    return agent_dir / fs::path(std::string(case_id));
}

fs::path trial_dir(const fs::path& case_dir, std::uint32_t trial) { return case_dir / ("trial-" + std::to_string(trial)); }

fs::path kept_workspaces_dir(const fs::path& agent_dir) { return agent_dir / "workspaces"; }

// Gives the places in order of preference: the folder of the same name under this run's
// workspaces, then the recorded path. The first still works after the run directory has been
// moved.
std::array<fs::path, 2> kept_workspace_places(const fs::path& agent_dir, const fs::path& recorded) {
    return {kept_workspaces_dir(agent_dir) / recorded.filename(), recorded};
}

// Looks for the skill inside a kept workspace by trying ever shorter tails of its path. For
// /home/u/skills/lint it tries home/u/skills/lint, then u/skills/lint, skills/lint and lint, so
// the longest match wins. All tails are tried in the first workspace before the second is looked
// at.
std::optional<fs::path> kept_skill_folder(const fs::path& agent_dir, const fs::path& skill_path,
                                          const fs::path& retained_workspace) {
    // The root is dropped because appending an absolute part to a path replaces what was there,
    // and the candidate would leave the workspace.
    const fs::path seen = skill_path.relative_path();
    const std::vector<fs::path> parts(seen.begin(), seen.end());
    for (const fs::path& workspace : kept_workspace_places(agent_dir, retained_workspace)) {
        for (std::size_t from = 0; from < parts.size(); ++from) {
            fs::path candidate = workspace;
            for (std::size_t at = from; at < parts.size(); ++at) candidate /= parts[at];
            std::error_code error;
            if (fs::is_directory(candidate, error)) return candidate;
        }
    }
    return std::nullopt;
}

std::string summary_to_json(const SummaryResult& summary) { return pretty(summary); }

// The text is rendered before the write starts, so a record that cannot be rendered leaves the old
// file in place. The folder is not created here.
void write_summary_json(const fs::path& agent_dir, const SummaryResult& summary) {
    write_whole(agent_dir / "summary.json", pretty(summary));
}

SummaryResult read_summary_json(const fs::path& agent_dir) {
    std::string text;
    try {
        text = foundation::files::read_file(agent_dir / "summary.json");
    } catch (const fs::filesystem_error& failure) {
        throw ArtifactError(ArtifactError::Kind::Io, failure.code().message());
    }
    // Checked ahead of parsing, so bad bytes are reported as an Io error and not as a JSON one.
    if (!foundation::text::is_valid_utf8(text)) {
        throw ArtifactError(ArtifactError::Kind::Io, "stream did not contain valid UTF-8");
    }
    return read_json(text, read_summary);
}

void write_aggregated_json(const fs::path& agent_dir, std::string_view case_id, const CaseTrialsResult& aggregate) {
    const fs::path folder = case_dir(agent_dir, case_id);
    // Rendered before the folder is made, so a failed rendering leaves no empty case folder
    // behind.
    const std::string text = pretty(aggregate);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw ArtifactError(ArtifactError::Kind::Io, error.message());
    write_whole(folder / "aggregated.json", text);
}

std::string trial_result_to_json(const TrialResult& result) { return pretty(result); }

void write_trial_result_json(const fs::path& trial_dir, const TrialResult& result) {
    write_whole(trial_dir / "result.json", pretty(result));
}

TrialResult parse_trial_result(std::string_view text) { return read_json(text, read_trial_result); }

// Returns the trial folders that hold a result.json, paired with their numbers and in numeric
// order. The results themselves are not opened; parse_trial_result takes their text.
std::vector<std::pair<std::uint32_t, fs::path>> load_trial_results(const fs::path& case_dir) {
    std::error_code error;
    const std::vector<fs::directory_entry> entries = foundation::files::sorted_entries(case_dir, error);
    // A case folder that does not exist means no trials yet. This test has to precede the general
    // one, which throws.
    if (error == std::errc::no_such_file_or_directory) return {};
    if (error) throw ArtifactError(ArtifactError::Kind::Io, case_dir.string() + ": " + error.message());
    std::vector<std::pair<std::uint32_t, fs::path>> trials;
    for (const fs::directory_entry& entry : entries) {
        const auto number = trial_number(entry.path().filename().string());
        if (!number) continue;
        std::error_code status_error;
        // A trial folder without a result file is left out, not reported.
        if (!fs::is_regular_file(entry.path() / "result.json", status_error)) continue;
        trials.emplace_back(*number, entry.path());
    }
    // The listing is sorted as text, which puts "trial-10" before "trial-2"; this puts 2 first.
    // "trial-1" and "trial-01" share a number and keep their listing order.
    std::stable_sort(trials.begin(), trials.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return trials;
}

}  // namespace plumewise::agents::evals::artifacts
