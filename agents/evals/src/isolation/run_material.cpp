#include "plumewise/agents/evals/isolation/run_material.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::evals::isolation {

namespace {

namespace fs = std::filesystem;

// Records are read whole; a file larger than any record the program writes is none.
constexpr std::size_t kLargestRecord = 64 * 1024 * 1024;
// The schema a scorecard document carries, in its JSON and in the data of its page.
constexpr std::string_view kScorecardSchema = "plumewise.scorecard/1";

/// The files a trial or a run writes through a temporary "<name>.tmp.<owner>.<n>".
constexpr std::array<std::string_view, 6> kRecordNames = {"summary.json", "result.json",        "trace.jsonl",
                                                          "stdout.txt",   "runtime_state.json", "history.json"};

std::optional<std::string> text_of(const fs::path& path) {
    try {
        return foundation::files::read_file_capped(path, kLargestRecord);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

std::optional<nlohmann::json> json_of(const fs::path& path) {
    const std::optional<std::string> text = text_of(path);
    if (!text) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

bool has_members(const nlohmann::json& value, std::initializer_list<const char*> names) {
    return value.is_object() &&
           std::all_of(names.begin(), names.end(), [&](const char* name) { return value.contains(name); });
}

/// Whether `text` holds digits and characters of `also` alone.
bool only_digits(std::string_view text, std::string_view also) {
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0 || also.find(c) != std::string_view::npos;
    });
}

/// "<record name>.tmp.<digits and dashes>.<digits>", or the run state's own temporary.
bool is_record_temporary(std::string_view name) {
    if (name == "runtime_state.json.tmp") return true;
    for (const std::string_view record : kRecordNames) {
        if (!name.starts_with(record) || !name.substr(record.size()).starts_with(".tmp.")) continue;
        const std::string_view rest = name.substr(record.size() + 5);
        const std::size_t dot = rest.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) continue;
        if (only_digits(rest.substr(0, dot), "-") && only_digits(rest.substr(dot + 1), "")) return true;
    }
    return false;
}

bool is_eval_summary(const fs::path& path) {
    try {
        artifacts::read_summary_json(path.parent_path());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool is_trial_result(const fs::path& path) {
    const std::optional<std::string> text = text_of(path);
    if (!text) return false;
    try {
        artifacts::parse_trial_result(*text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The first line of a regular file, read no further than it goes: a trace may be far longer
// than any one of its records.
std::optional<std::string> first_line_of(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    char piece[64 * 1024];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        const std::string_view got(piece, static_cast<std::size_t>(in.gcount()));
        const std::size_t end = got.find('\n');
        line.append(got.substr(0, end));
        if (end != std::string_view::npos) return line;
        if (line.size() > kLargestRecord) return std::nullopt;
    }
    return line;
}

bool is_trace(const fs::path& path) {
    const std::optional<std::string> line = first_line_of(path);
    if (!line || line->empty()) return false;
    try {
        trace::deserialize_trace_event(*line);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// An optimisation run's saved state and its history of steps, by the members they always hold.
bool is_optimisation_state(const fs::path& path) {
    const std::optional<nlohmann::json> value = json_of(path);
    return value && has_members(*value, {"config", "epoch", "global_step", "optimizer_strategy"});
}

bool is_step_history(const fs::path& path) {
    const std::optional<nlohmann::json> value = json_of(path);
    return value && value->is_array() && !value->empty() &&
           std::all_of(value->begin(), value->end(),
                       [](const nlohmann::json& step) { return has_members(step, {"global_step", "accepted", "hash_after"}); });
}

/// A scorecard document, or a list of them as a page embeds it.
bool is_scorecard_value(const nlohmann::json& value) {
    const auto is_document = [](const nlohmann::json& each) {
        return each.is_object() && each.value("schema", "") == kScorecardSchema;
    };
    if (value.is_array()) return !value.empty() && std::all_of(value.begin(), value.end(), is_document);
    return is_document(value);
}

/// The text of the page's `<script ... id="scorecards">` block, when it has one.
std::optional<std::string_view> scorecards_block(std::string_view page) {
    constexpr std::string_view kId = "id=\"scorecards\"";
    for (std::size_t at = page.find("<script"); at != std::string_view::npos; at = page.find("<script", at + 1)) {
        const std::size_t tag_end = page.find('>', at);
        if (tag_end == std::string_view::npos) return std::nullopt;
        if (page.substr(at, tag_end - at).find(kId) == std::string_view::npos) continue;
        const std::size_t close = page.find("</script>", tag_end);
        if (close == std::string_view::npos) return std::nullopt;
        return page.substr(tag_end + 1, close - tag_end - 1);
    }
    return std::nullopt;
}

// Told by parsing, never by a mention of the schema: a skill's page about the format is its own.
bool is_scorecard(const fs::path& path) {
    const std::string extension = path.extension().string();
    const bool page = extension == ".html" || extension == ".htm";
    if (extension != ".json" && !page) return false;
    const std::optional<std::string> text = text_of(path);
    if (!text || text->find(kScorecardSchema) == std::string::npos) return false;
    std::string_view document = *text;
    if (page) {
        const std::optional<std::string_view> block = scorecards_block(document);
        if (!block) return false;
        document = *block;
    }
    const nlohmann::json value = nlohmann::json::parse(document, nullptr, false);
    return !value.is_discarded() && is_scorecard_value(value);
}

/// The files at the root of a run folder, by what they hold: an eval agent folder's summary, an
/// optimisation run's state or step history, or a temporary of one of them.
bool holds_run_root_record(const fs::path& folder) {
    return is_eval_summary(folder / "summary.json") || is_optimisation_state(folder / "runtime_state.json") ||
           is_step_history(folder / "history.json");
}

bool is_digits(std::string_view text) { return !text.empty() && only_digits(text, ""); }

/// A trial folder: "trial-<n>" holding a trial's result or trace, or a temporary a killed trial
/// left of one of its files.
bool is_trial_folder(const fs::path& folder) {
    const std::string name = folder.filename().string();
    if (!name.starts_with("trial-") || !is_digits(std::string_view(name).substr(6))) return false;
    if (is_trial_result(folder / "result.json") || is_trace(folder / "trace.jsonl")) return true;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (is_record_temporary(it->path().filename().string())) return true;
    }
    return false;
}

/// The real folders in `folder`, links left alone.
std::vector<fs::path> folders_in(const fs::path& folder) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->symlink_status(error).type() == fs::file_type::directory) folders.push_back(it->path());
    }
    return folders;
}

/// A run's trial layout: `folder` is a trial folder, a case folder holding one, or an agent folder
/// holding such a case folder.
bool holds_trial_layout(const fs::path& folder, int depth) {
    if (is_trial_folder(folder)) return true;
    if (depth == 0) return false;
    const std::vector<fs::path> inside = folders_in(folder);
    return std::any_of(inside.begin(), inside.end(), [&](const fs::path& each) { return holds_trial_layout(each, depth - 1); });
}

}  // namespace

FileKind classify_file(const fs::path& path) {
    if (is_record_temporary(path.filename().string())) return FileKind::RunRecord;
    return is_scorecard(path) ? FileKind::Scorecard : FileKind::SkillFile;
}

bool is_run_folder(const fs::path& folder) { return holds_run_root_record(folder) || holds_trial_layout(folder, 2); }

}  // namespace plumewise::agents::evals::isolation
