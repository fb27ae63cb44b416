/*
 * Keeps a trial's judgments as one JSON array in judgments.json inside the trial folder. Loading
 * turns the array into records, and appending loads it, adds one record at the end and writes the
 * whole array back, so older judgments stay and the newest comes last. Failures surface as
 * JudgmentsFileError, whose kind separates trouble reading or writing from content that does not
 * parse or serialise.
 */
#include "plumewise/agents/evals/judge/judgments_file.hpp"

#include <system_error>

#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::judge {

namespace {

namespace fs = std::filesystem;
namespace json_input = foundation::json;

std::string display(JudgmentsFileError::Kind kind, const fs::path& path, const std::string& detail) {
    return std::string(kind == JudgmentsFileError::Kind::Io ? "EVAL_JUDGMENTS_IO: " : "EVAL_JUDGMENTS_CORRUPT: ") +
           path.string() + ": " + detail;
}

// Empty text counts as blank too, since the search then finds nothing.
bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

// The base class is initialised first, so the message is built from path before path is moved into
// the member.
JudgmentsFileError::JudgmentsFileError(Kind kind, fs::path path, const std::string& detail)
    : errors::EvalFailure(display(kind, path, detail)), kind_(kind), path_(std::move(path)) {}

fs::path judgments_path(const fs::path& trial_dir) { return trial_dir / "judgments.json"; }

std::vector<Judgment> load_judgments(const fs::path& trial_dir) {
    const fs::path path = judgments_path(trial_dir);
    std::optional<std::string> text;
    try {
        text = foundation::files::read_file_if_exists(path);
    } catch (const fs::filesystem_error& failure) {
        throw JudgmentsFileError(JudgmentsFileError::Kind::Io, path, failure.code().message());
    }
    // A missing or blank file means no judgments yet, not a corrupt file.
    if (!text || is_blank(*text)) return {};
    // Checked before parsing, so bad encoding is reported as Io and not as Corrupt.
    if (!foundation::text::is_valid_utf8(*text)) {
        throw JudgmentsFileError(JudgmentsFileError::Kind::Io, path, "stream did not contain valid UTF-8");
    }
    try {
        return json_input::read_record_text(*text, json_input::list_of(read_judgment));
    } catch (const json_input::JsonReadError& failure) {
        throw JudgmentsFileError(JudgmentsFileError::Kind::Corrupt, path, failure.what());
    }
}

void append_judgment(const fs::path& trial_dir, const Judgment& judgment) {
    // If the existing file cannot be loaded this throws, and nothing is overwritten. Load and
    // write are separate steps with no lock here, so appends to one trial must run one after
    // another.
    std::vector<Judgment> judgments = load_judgments(trial_dir);
    judgments.push_back(judgment);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Judgment& each : judgments) list.push_back(judgment_to_json(each));
    const fs::path path = judgments_path(trial_dir);
    std::string text;
    try {
        // This dump throws on invalid UTF-8. It runs before the write, so the file on disk then
        // stays unchanged.
        text = list.dump(2);
    } catch (const nlohmann::json::exception& failure) {
        throw JudgmentsFileError(JudgmentsFileError::Kind::Corrupt, path, failure.what());
    }
    try {
        foundation::files::write_file_atomically(path, text);
    } catch (const fs::filesystem_error& failure) {
        throw JudgmentsFileError(JudgmentsFileError::Kind::Io, path, failure.code().message());
    }
}

}  // namespace plumewise::agents::evals::judge
