/*
 * Evaluates a list of checks against the text of a trace and a working folder, then turns the
 * results into gate scores. evaluate_checks first asks unobservable_reason whether the context
 * lets a check be judged at all, and only then hands it to evaluate_one, which picks the test by
 * the kind held in the variant. Pattern checks search the searchable text, while skill and
 * tool-count checks walk the trace line by line through any_record. The scoring functions work on
 * finished results alone and do not look at the trace again.
 */
#include "plumewise/agents/evals/evaluation/check_evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/trace/trace_codec.hpp"

namespace plumewise::agents::evals::evaluation {

namespace {

namespace fs = std::filesystem;

/// Calls `visit` with the record of each line that may be of one of `kinds` until it returns true;
/// lines that are no record are skipped, and so are written records of other kinds, undecoded.
/// Returns whether a visit returned true.
template <class Visit>
bool any_record(std::string_view trace_text, std::initializer_list<std::string_view> kinds, Visit visit) {
    std::size_t start = 0;
    // The `<=` lets the loop see the empty line after a final newline. For "a\n" it visits "a"
    // (start 0, end 1), then the empty line at start 2, and ends when start becomes 3.
    while (start <= trace_text.size()) {
        const std::size_t end = std::min(trace_text.find('\n', start), trace_text.size());
        const std::string_view line = trace_text.substr(start, end - start);
        start = end + 1;
        const std::optional<std::string_view> tag = trace::written_record_tag(line);
        // A line without a written tag is still decoded, since its kind is unknown until then. The
        // visitor can therefore get a record of a kind that is not in `kinds` and has to check the
        // payload itself.
        if (tag && std::ranges::find(kinds, *tag) == kinds.end()) continue;
        try {
            if (visit(trace::deserialize_trace_event(line))) return true;
        } catch (const errors::EvalError&) {
        }
    }
    return false;
}

// Searched piece by piece, so that the searchable text is never held whole: a match across two
// pieces lies in the last bytes before the boundary and the first after it.
bool trace_contains(std::string_view trace_text, std::string_view pattern) {
    // An empty pattern matches every trace. Returning here also keeps `pattern.size() - 1` below
    // from wrapping around.
    if (pattern.empty()) return true;
    const std::size_t overlap = pattern.size() - 1;
    std::string tail;
    return trace::for_each_searchable_piece(trace_text, [&](std::string_view piece) {
        // For the pattern "abc" and the pieces "xa", "b", "cd", the tail before the last piece is
        // "ab", so "ab" + "cd" holds the match although no piece does.
        if ((tail + std::string(piece.substr(0, overlap))).find(pattern) != std::string::npos) return true;
        if (piece.find(pattern) != std::string_view::npos) return true;
        // The tail is appended to, not replaced, because a piece shorter than the overlap must not
        // push out earlier bytes that a match may still need.
        tail += piece.substr(piece.size() > overlap ? piece.size() - overlap : 0);
        if (tail.size() > overlap) tail.erase(0, tail.size() - overlap);
        return false;
    });
}

// The failure text is built by the caller in either case but kept only when the check failed, so a
// passed result has an empty message.
CheckResult outcome(const CheckDefinition& check, bool passed, std::string failure) {
    CheckResult result{.check_name = std::string(kind_name(check)), .passed = passed, .required = is_required(check)};
    if (!passed) result.message = std::move(failure);
    return result;
}

std::string quoted(std::string_view what, std::string_view text, std::string_view rest) {
    return std::string(what) + " '" + std::string(text) + "' " + std::string(rest);
}

// The built-in agent loads a skill with its `read_skill` tool, which names it by `skill_name`.
bool is_skill_call(const trace::ToolUse& use) { return use.tool_name == "Skill" || use.tool_name == "read_skill"; }

std::optional<std::string> string_member(const nlohmann::json& input, const char* key) {
    const auto member = input.find(key);
    if (member == input.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

// Takes the first of the keys that holds a string, so {"skill": 3, "name": "lint"} gives "lint".
// `skill_name` is tried last and for `read_skill` alone; other tools that use that key count as
// naming no skill.
std::optional<std::string> named_skill(const trace::ToolUse& use) {
    if (!use.input.get().is_object()) return std::nullopt;
    for (const char* key : {"skill", "name", "skillName"}) {
        if (std::optional<std::string> name = string_member(use.input.get(), key)) return name;
    }
    return use.tool_name == "read_skill" ? string_member(use.input.get(), "skill_name") : std::nullopt;
}

bool input_mentions(const nlohmann::json& input, const std::string& path) {
    try {
        // The trace's own encoding: sorted members, JSON escapes, so backslashes compare escaped.
        return input.dump().find(path) != std::string::npos;
    } catch (const nlohmann::json::exception&) {
        // dump() throws on a string that is not valid UTF-8. Such input counts as not mentioning
        // the path, so one odd record does not end the evaluation.
        return false;
    }
}

/// `path` without the empty last element a trailing separator leaves.
fs::path without_trailing_separator(fs::path path) {
    // "/a/b/" has no file name and becomes "/a/b". The root "/" has none either, but it also has
    // no relative part and stays as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

// Compares whole path elements, so "/a/bc" does not lie within "/a/b", while "/a/b" itself does.
// `folder` must come without a trailing separator, whose empty last element would have to match
// too.
bool lies_within(const fs::path& path, const fs::path& folder) {
    auto at = path.begin();
    for (const fs::path& part : folder) {
        if (at == path.end() || *at != part) return false;
        ++at;
    }
    return true;
}

/// Whether a string of the tool input, at any depth, is a relative path that, joined to the
/// working folder and normalised without touching the file system, is `target` or lies below it.
/// A shell command line is one string, so paths inside it are not found this way.
bool input_names_relative(const nlohmann::json& input, const fs::path& work_dir, const fs::path& target) {
    // An explicit stack takes the place of recursion, so deeply nested input does not grow the
    // call stack. The pointers refer into `input`, which is not changed meanwhile. For objects the
    // loop pushes the member values; keys are not searched.
    std::vector<const nlohmann::json*> pending{&input};
    while (!pending.empty()) {
        const nlohmann::json& value = *pending.back();
        pending.pop_back();
        if (value.is_structured()) {
            for (const nlohmann::json& member : value) pending.push_back(&member);
            continue;
        }
        if (!value.is_string()) continue;
        const fs::path named(value.get_ref<const std::string&>());
        // Absolute paths are left to the text search that input_names_path does first.
        if (named.empty() || named.is_absolute()) continue;
        // With the working folder "/w" and the target "/w/skills/a", the string
        // "docs/../skills/a/x.md" normalises to "/w/skills/a/x.md" and matches.
        if (lies_within(without_trailing_separator((work_dir / named).lexically_normal()), target)) return true;
    }
    return false;
}

/// Whether the tool input names `target`: its text anywhere in the input, or a relative path to it.
bool input_names_path(const nlohmann::json& input, const std::string& target,
                      const std::optional<fs::path>& work_dir) {
    if (input_mentions(input, target)) return true;
    if (!work_dir) return false;
    // When `target` is absolute, `/` drops the working folder and yields `target` itself, so both
    // forms of target end up comparable.
    const fs::path resolved = without_trailing_separator((*work_dir / target).lexically_normal());
    return input_names_relative(input, *work_dir, resolved);
}

bool skill_was_invoked(const checks::SkillInvoked& check, std::string_view trace_text,
                       const std::optional<std::string>& target_path, const std::optional<fs::path>& work_dir) {
    return any_record(trace_text, {"tool_use"}, [&](const trace::TraceEvent& event) {
        const auto* use = std::get_if<trace::ToolUse>(&event.payload);
        if (use == nullptr) return false;
        // A call that names no skill never equals a requested one, because an empty optional
        // differs from a filled one. A check without a skill accepts any skill call.
        if (is_skill_call(*use) && (!check.skill || named_skill(*use) == check.skill)) return true;
        // Naming the document's path counts as an invocation for every tool, even when the check
        // asks for a skill by name. The empty path is ruled out because an empty string is found
        // in any input.
        return target_path && !target_path->empty() && input_names_path(use->input.get(), *target_path, work_dir);
    });
}

// rename_document_in_messages recognises messages by rebuilding them here, so both have to keep
// using this one function for the wording.
std::string skill_message(std::string_view label, bool expected) {
    return quoted("Skill invocation", label, expected ? "not found" : "found but was not expected");
}

CheckResult evaluate_skill(const CheckDefinition& check, const checks::SkillInvoked& skill, std::string_view trace_text,
                           const ObservabilityContext& context) {
    // The check's own path wins over the document of the context. The label below prefers the
    // skill name, then this path, then "any skill".
    const std::optional<std::string> target_path = skill.path ? skill.path : context.document_path;
    const bool invoked = skill_was_invoked(skill, trace_text, target_path, context.work_dir);
    const std::string label = skill.skill.value_or(target_path.value_or("any skill"));
    return outcome(check, invoked == skill.expected, skill_message(label, skill.expected));
}

// Follows symbolic links, so a link to nothing counts as missing. A folder counts as existing, and
// a status error, such as a lack of permission, counts as missing.
bool has_metadata(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status);
}

CheckResult evaluate_one(const CheckDefinition& check, std::string_view trace_text, const fs::path& working_dir,
                         const ObservabilityContext& context) {
    if (const auto* trigger = std::get_if<checks::TriggerExpectation>(&check.kind)) {
        const bool found = trace_contains(trace_text, trigger->pattern);
        return outcome(check, found == trigger->expected,
                       quoted("Pattern", trigger->pattern,
                              trigger->expected ? "not found but was expected" : "found but was not expected"));
    }
    if (const auto* command = std::get_if<checks::CommandContains>(&check.kind)) {
        return outcome(check, trace_contains(trace_text, command->pattern),
                       quoted("Pattern", command->pattern, "not found in trace"));
    }
    if (const auto* skill = std::get_if<checks::SkillInvoked>(&check.kind)) {
        return evaluate_skill(check, *skill, trace_text, context);
    }
    if (const auto* file = std::get_if<checks::FileExists>(&check.kind)) {
        return outcome(check, has_metadata(working_dir / file->path),
                       quoted("File", file->path.string(), "does not exist"));
    }
    // The last kind is taken without a test. A new kind needs its own branch above, or std::get
    // throws here.
    const auto& limit = std::get<checks::MaxToolCalls>(check.kind);
    const std::uint64_t count = count_tool_calls(trace_text);
    // A count equal to the limit passes: with a limit of 5, five calls pass and six fail.
    return outcome(check, count <= limit.limit,
                   "Command count " + std::to_string(count) + " exceeds limit " + std::to_string(limit.limit));
}

}  // namespace

void rename_document_in_messages(std::vector<CheckResult>& results, std::string_view shown, std::string_view moved) {
    for (CheckResult& result : results) {
        for (const bool expected : {true, false}) {
            // Only a message equal as a whole is rewritten, so results of other kinds and passed
            // results, whose message is empty, stay untouched.
            if (result.message == skill_message(shown, expected)) result.message = skill_message(moved, expected);
        }
    }
}

std::vector<CheckResult> evaluate_checks(std::span<const CheckDefinition> checks, std::string_view trace_text,
                                         const fs::path& working_dir, const ObservabilityContext& context) {
    std::vector<CheckResult> results;
    results.reserve(checks.size());
    for (const CheckDefinition& check : checks) {
        if (std::optional<std::string> reason = unobservable_reason(check, context)) {
            // The result keeps its place in the list, so positions still match the checks.
            // `message` copies the reason before `.not_observable` moves it out; initialisers run
            // in this order.
            results.push_back({.check_name = std::string(kind_name(check)),
                               .passed = false,
                               .required = is_required(check),
                               .message = "not observable: " + *reason,
                               .not_observable = artifacts::NotObservable{.reason = std::move(*reason)}});
            continue;
        }
        results.push_back(evaluate_one(check, trace_text, working_dir, context));
    }
    return results;
}

std::uint64_t count_tool_calls(std::string_view trace_text) {
    std::uint64_t count = 0;
    any_record(trace_text, {"tool_use", "raw_json"}, [&](const trace::TraceEvent& event) {
        if (std::holds_alternative<trace::ToolUse>(event.payload) || std::holds_alternative<trace::RawJson>(event.payload))
            ++count;
        // Returning false keeps the walk going to the end, so every matching record is counted.
        return false;
    });
    return count;
}

bool all_required_checks_pass(std::span<const CheckResult> results) {
    return std::ranges::all_of(results, [](const CheckResult& result) {
        // A required check that could not be observed does not fail the gate, and an empty list
        // passes it.
        return !result.required || result.not_observable || result.passed;
    });
}

// Hard is all or nothing; soft is the share of required checks that passed, where unobservable
// ones stay in the divisor. With two passed and one unobservable, hard is 1 and soft is 2/3, so a
// mixed weight of 0.25 gives 0.25 + 0.75 * 2/3 = 0.75.
double trial_gate_score(std::span<const CheckResult> results, const GateMetric& metric) {
    const auto required = std::ranges::count_if(results, [](const CheckResult& result) { return result.required; });
    if (required == 0) return 1.0;
    const double hard = all_required_checks_pass(results) ? 1.0 : 0.0;
    const auto passed = std::ranges::count_if(results, [](const CheckResult& result) {
        return result.required && result.passed && !result.not_observable;
    });
    const double soft = static_cast<double>(passed) / static_cast<double>(required);
    switch (metric.kind()) {
        case GateMetric::Kind::Hard: return hard;
        case GateMetric::Kind::Soft: return soft;
        case GateMetric::Kind::Mixed: break;
    }
    // NaN is handled first because std::clamp would hand it back unchanged.
    const double weight = std::isnan(metric.hard_weight()) ? 0.0 : std::clamp(metric.hard_weight(), 0.0, 1.0);
    return weight * hard + (1.0 - weight) * soft;
}

double mean_trial_score(std::span<const std::vector<CheckResult>> trials, const GateMetric& metric) {
    // No trials score 0, unlike a trial without required checks, which scores 1.
    if (trials.empty()) return 0.0;
    double sum = 0.0;
    for (const std::vector<CheckResult>& trial : trials) sum += trial_gate_score(trial, metric);
    return sum / static_cast<double>(trials.size());
}

std::vector<CheckResult> CheckScorer::score(std::string_view trace_text, const fs::path& working_dir) const {
    // In the neutral context unobservable_reason finds nothing to object to, so every check is
    // really evaluated. The working folder is added so that relative paths in tool input can be
    // resolved.
    ObservabilityContext context = ObservabilityContext::neutral();
    context.work_dir = working_dir;
    return evaluate_checks(checks_, trace_text, working_dir, context);
}

}  // namespace plumewise::agents::evals::evaluation
