/*
 * Turns judge definitions into settings ready for a run, or into findings that say why they cannot
 * be used. resolve_judge_settings does this for one judge, merging its own values with the
 * defaults, a model override, the environment and prompt files. resolve_judges stops at the first
 * judge that fails, while validate_judge_templates goes through the whole list and gathers the
 * findings of every judge, adding checks on names, cases and templates. The last two functions
 * pick the cases a judge applies to and filter out judge results.
 */
#include "plumewise/agents/evals/judge/judge_resolution.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "plumewise/agents/evals/judge/judge_template.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::judge {

namespace {

namespace fs = std::filesystem;
using checks::JudgeDefinition;

// Used for a scale criterion that declares no scale of its own.
constexpr std::uint32_t kDefaultScale = 5;

// A number as the messages show it: shortest form, "NaN" and "inf" for the others.
std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Ample room, as the shortest form of a double takes at most 24 characters.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Gathers the findings of one judge and tags errors with its name. The list is handed out by
// mutable reference so that callers can move it away or append warnings and untagged entries.
class Findings {
public:
    explicit Findings(std::string judge) : judge_(std::move(judge)) {}
    void error(std::string message) {
        list_.push_back({.message = std::move(message), .judge = judge_, .severity = JudgeFinding::Severity::Error});
    }
    std::vector<JudgeFinding>& list() { return list_; }

private:
    std::string judge_;
    std::vector<JudgeFinding> list_;
};

// An empty result means either that nothing was declared or that a problem was reported; the
// findings tell the two apart.
std::optional<std::string> resolve_prompt_source(Findings& findings, std::string_view key,
                                                 const std::optional<std::string>& inline_text,
                                                 const std::optional<std::string>& file, const fs::path& checks_dir,
                                                 bool required) {
    const std::string k(key);
    // Presence is what counts, so an empty inline text together with a file is still a conflict.
    if (inline_text && file) {
        findings.error("both `" + k + "` and `" + k + "_file` are set; declare exactly one");
        return std::nullopt;
    }
    if (inline_text) return inline_text;
    if (!file) {
        if (required) findings.error("neither `" + k + "` nor `" + k + "_file` is set; declare exactly one");
        return std::nullopt;
    }
    // A relative file is looked up under the checks directory; an absolute one replaces that
    // directory, as path's operator/ does.
    const fs::path path = checks_dir / fs::path(*file);
    try {
        std::string text = foundation::files::read_file(path);
        // Checked at load time, so bad bytes are reported with the file's path.
        if (!foundation::text::is_valid_utf8(text)) {
            findings.error("`" + k + "_file` " + path.string() + ": stream did not contain valid UTF-8");
            return std::nullopt;
        }
        return text;
    } catch (const fs::filesystem_error& failure) {
        findings.error("`" + k + "_file` " + path.string() + ": " + failure.code().message());
        return std::nullopt;
    }
}

// Goes on after a problem so that one pass reports them all. The returned list may therefore hold
// bad entries, and the caller discards it when there are findings.
std::vector<Criterion> resolve_criteria(Findings& findings, const std::vector<checks::CriterionDefinition>& declared) {
    if (declared.empty()) findings.error("no [[judge.criterion]]: a judge with nothing to score renders no judgment");
    std::vector<Criterion> criteria;
    std::set<std::string> seen;
    for (const checks::CriterionDefinition& criterion : declared) {
        const bool is_bool = criterion.kind == CriterionKind::Bool;
        criteria.push_back({.name = criterion.name,
                            .kind = criterion.kind,
                            .scale = is_bool ? 2 : criterion.scale.value_or(kDefaultScale),
                            .description = criterion.description});
        // Scores are kept in a map by criterion name, so a repeated name would lose one of them.
        if (!seen.insert(criterion.name).second) findings.error("duplicate criterion name '" + criterion.name + "'");
        if (criterion.name == "overall")
            findings.error("criterion name '" + criterion.name + "' is reserved for the engine's mean");
        if (is_bool && criterion.scale)
            findings.error("criterion '" + criterion.name + "': `scale` applies to kind = \"scale\" only");
        // A scale of 1 would make criterion_score divide by scale - 1 = 0.
        if (!is_bool && criterion.scale && *criterion.scale < 2) {
            findings.error("criterion '" + criterion.name + "': scale must be at least 2, got " +
                           std::to_string(*criterion.scale));
        }
    }
    return criteria;
}

// Tests presence, not content: a set but empty string or a zero still beats the fallback.
template <class T>
std::optional<T> first_of(const std::optional<T>& preferred, const std::optional<T>& fallback) {
    return preferred ? preferred : fallback;
}

}  // namespace

// Reports as many problems as it can before giving up, so a missing prompt, a missing model and a
// bad scale appear together. The placeholders used meanwhile, such as an empty prompt, do not get
// out, because any finding makes the function return the findings instead.
JudgeResolution resolve_judge_settings(const JudgeDefinition& judge, const JudgeSources& sources) {
    const checks::JudgeDefaults defaults = sources.defaults.value_or(checks::JudgeDefaults{});
    Findings findings(judge.name);
    ResolvedJudge resolved{.name = judge.name, .cases = judge.cases, .min_score = judge.min_score};
    resolved.prompt = resolve_prompt_source(findings, "prompt", judge.prompt, judge.prompt_file, sources.checks_dir, true)
                          .value_or("");
    resolved.system_prompt = resolve_prompt_source(findings, "system_prompt", judge.system_prompt,
                                                   judge.system_prompt_file, sources.checks_dir, false);
    resolved.retry_prompt = resolve_prompt_source(findings, "retry_prompt", judge.retry_prompt, judge.retry_prompt_file,
                                                  sources.checks_dir, false);
    // The override beats the judge's own model, which beats the default.
    const std::optional<std::string> model =
        first_of(sources.model_override, first_of(judge.settings.model, defaults.settings.model));
    if (!model) findings.error("no `model`: set it on [[judge]] or [judge_defaults], or pass --judge-model");
    resolved.model = model.value_or("");
    resolved.base_url = first_of(judge.settings.base_url, defaults.settings.base_url);
    // The environment is the last resort for the URL, used when neither the judge nor the defaults
    // set one; a blank value counts as unset.
    if (const std::optional<std::string> url = sources.environment.get("TARNEX_LLM_URL");
        !resolved.base_url && url && !foundation::text::trim_unicode_white_space(*url).empty()) {
        resolved.base_url = url;
    }
    resolved.criteria = resolve_criteria(findings, judge.criterion);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // reported too.
    if (judge.min_score && !(*judge.min_score >= 0.0 && *judge.min_score <= 1.0))
        findings.error("min_score must be within [0, 1], got " + number_text(*judge.min_score));
    // An unset value does not equal 0, so this catches just an explicit zero.
    if (defaults.max_var_bytes == 0U) findings.error("max_var_bytes must be positive");
    // Past this point nothing can add a finding; the remaining settings fall back to a default or
    // stay unset.
    if (!findings.list().empty()) return std::move(findings.list());

    resolved.api_key_env = first_of(judge.settings.api_key_env, defaults.settings.api_key_env);
    resolved.temperature = first_of(judge.settings.temperature, defaults.settings.temperature).value_or(0.0);
    resolved.top_p = first_of(judge.settings.top_p, defaults.settings.top_p);
    // The right-hand side reads the value ResolvedJudge was created with, which stands when
    // neither source sets one.
    resolved.max_tokens = first_of(judge.settings.max_tokens, defaults.settings.max_tokens).value_or(resolved.max_tokens);
    // These last three are read from the shared defaults alone, so they are the same for all
    // judges resolved from the same sources.
    resolved.max_var_bytes = defaults.max_var_bytes.value_or(resolved.max_var_bytes);
    resolved.max_retries = defaults.max_retries.value_or(resolved.max_retries);
    resolved.timeout = defaults.timeout.value_or(resolved.timeout);
    return resolved;
}

// Gives either all judges or the findings of the first that fails; those resolved before it are
// dropped. No judges gives an empty list, not an error.
JudgesResolution resolve_judges(std::span<const JudgeDefinition> judges, const JudgeSources& sources) {
    std::vector<ResolvedJudge> resolved;
    for (const JudgeDefinition& judge : judges) {
        JudgeResolution one = resolve_judge_settings(judge, sources);
        if (auto* findings = std::get_if<std::vector<JudgeFinding>>(&one)) return std::move(*findings);
        resolved.push_back(std::move(std::get<ResolvedJudge>(one)));
    }
    return resolved;
}

// Findings come out in the order of the judges, and one judge's errors do not stop the checks on
// the next.
std::vector<JudgeFinding> validate_judge_templates(std::span<const JudgeDefinition> judges, const JudgeSources& sources,
                                                   const std::vector<suite::EvalCase>& cases,
                                                   const std::optional<std::string>& model_under_test) {
    std::vector<JudgeFinding> all;
    std::vector<std::string> names;
    for (const JudgeDefinition& judge : judges) {
        Findings findings(judge.name);
        if (foundation::text::trim_unicode_white_space(judge.name).empty()) {
            // Carries no judge, since there is no name to show.
            findings.list().push_back({.message = "a [[judge]] has an empty name", .judge = std::nullopt});
        }
        // Compared with the names before it, so of two equal names the second gets the finding.
        if (std::ranges::find(names, judge.name) != names.end())
            findings.error("duplicate judge name; judgments are keyed by it");
        names.push_back(judge.name);
        // An unset case list means every case, so there is nothing to look up.
        for (const std::string& id : judge.cases.value_or(std::vector<std::string>{})) {
            if (std::ranges::none_of(cases, [&](const suite::EvalCase& c) { return c.id == id; }))
                findings.error("`cases` names '" + id + "', which matches no case in prompts.csv");
        }
        // Templates can be checked only with the prompts loaded, so a judge that fails to resolve
        // contributes its resolution findings instead.
        JudgeResolution resolution = resolve_judge_settings(judge, sources);
        if (auto* failed = std::get_if<std::vector<JudgeFinding>>(&resolution)) {
            findings.list().insert(findings.list().end(), failed->begin(), failed->end());
        } else {
            const ResolvedJudge& resolved = std::get<ResolvedJudge>(resolution);
            const std::vector<JudgeFinding> templates = check_judge_templates(resolved, cases);
            findings.list().insert(findings.list().end(), templates.begin(), templates.end());
            // Compares the final model, after any override, and as an exact string. It is a
            // warning, unlike the errors above.
            if (model_under_test && *model_under_test == resolved.model) {
                findings.list().push_back({.message = "judge model '" + resolved.model +
                                                      "' is the model under test; a model grading itself is a weak "
                                                      "witness",
                                           .judge = judge.name,
                                           .severity = JudgeFinding::Severity::Warning});
            }
        }
        all.insert(all.end(), findings.list().begin(), findings.list().end());
    }
    return all;
}

// Without a case list the judge covers every case; an empty list covers none.
bool judge_applies_to_case(const ResolvedJudge& judge, std::string_view case_id) {
    return !judge.cases || std::ranges::find(*judge.cases, case_id) != judge.cases->end();
}

// Keeps the other results in their order. A check named "judge:tone" is dropped, while "judges"
// stays because the colon is part of the prefix.
std::vector<artifacts::CheckResult> skip_judge_check_results(std::span<const artifacts::CheckResult> results) {
    std::vector<artifacts::CheckResult> kept;
    for (const artifacts::CheckResult& result : results)
        if (!result.check_name.starts_with("judge:")) kept.push_back(result);
    return kept;
}

}  // namespace plumewise::agents::evals::judge
