/*
 * Turns the TOML text of a checks file into typed records. The top level holds a list of checks, a
 * list of judges and one table of judge defaults, each with its own reader. A reader names its
 * keys, binds them to fields and finishes with read(). Checks and the top level skip unknown keys,
 * while judges, their criteria and the defaults refuse them, so a misspelt judge key is an error.
 */
#include "checks/checks_toml.hpp"

#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::agents::evals::checks {

namespace toml = core::toml;

namespace {

// The words of a check's `name`; two of them make the same record.
enum class KindWord { TriggerExpectation, CommandContains, SkillInvoked, FileExists, MaxToolCalls, MaxCommandCount };

// These words are the accepted values of a check's `name`. A new word also needs a case in
// read_check.
const toml::EnumNames<KindWord>& kind_words() {
    static const toml::EnumNames<KindWord> names{
        {KindWord::TriggerExpectation, "trigger_expectation"},
        {KindWord::CommandContains, "command_contains"},
        {KindWord::SkillInvoked, "skill_invoked"},
        {KindWord::FileExists, "file_exists"},
        {KindWord::MaxToolCalls, "max_tool_calls"},
        {KindWord::MaxCommandCount, "max_command_count"},
    };
    return names;
}

const toml::EnumNames<CriterionKind>& criterion_kinds() {
    static const toml::EnumNames<CriterionKind> names{{CriterionKind::Scale, "scale"}, {CriterionKind::Bool, "bool"}};
    return names;
}

// Every kind has these two keys.
template <class Check>
void bind_common(toml::RecordReader& record, Check& check) {
    // Both keys may be left out, in which case the check keeps the values its type starts with.
    record.optional("required", check.required);
    record.optional("cases", check.cases);
}

// Reads one check in two steps: `name` picks the record type, then the keys of that type are bound
// and read. For example, name = "file_exists" makes a FileExists record and requires `path`.
CheckDefinition read_check(const toml::Node& node) {
    toml::RecordReader record(node, "internally tagged enum CheckDefinition", toml::UnknownKeys::Skip);
    // The tag is taken straight from the table, since it decides which keys are bound next.
    const KindWord word = toml::read_tag(record.table(), "name", kind_words());
    CheckDefinition definition;
    switch (word) {
        case KindWord::TriggerExpectation: {
            // The variant has to hold the right type before its fields can be bound. The reference
            // stays valid only until another emplace or assignment to kind.
            auto& check = definition.kind.emplace<TriggerExpectation>();
            record.required("pattern", check.pattern);
            record.required("expected", check.expected);
            bind_common(record, check);
            break;
        }
        case KindWord::CommandContains: {
            auto& check = definition.kind.emplace<CommandContains>();
            record.required("pattern", check.pattern);
            bind_common(record, check);
            break;
        }
        case KindWord::SkillInvoked: {
            // No key besides `name` is required here, so a check with neither skill nor path still
            // gets through this reader.
            auto& check = definition.kind.emplace<SkillInvoked>();
            record.optional("skill", check.skill);
            record.optional("path", check.path);
            record.optional("expected", check.expected);
            bind_common(record, check);
            break;
        }
        case KindWord::FileExists: {
            auto& check = definition.kind.emplace<FileExists>();
            record.required("path", check.path);
            bind_common(record, check);
            break;
        }
        case KindWord::MaxToolCalls:
        // Both words fill a MaxToolCalls record with the same limit, and the definition does not
        // keep which word was written.
        case KindWord::MaxCommandCount: {
            auto& check = definition.kind.emplace<MaxToolCalls>();
            record.required("limit", check.limit);
            bind_common(record, check);
            break;
        }
    }
    // Comes after the switch so that every key of the chosen kind is already bound.
    record.read();
    return definition;
}

// Shared by the defaults table and each judge, so a key added here is accepted in both places.
void bind_settings(toml::RecordReader& record, JudgeSettings& settings) {
    record.optional("model", settings.model);
    record.optional("base_url", settings.base_url);
    record.optional("api_key_env", settings.api_key_env);
    record.optional("temperature", settings.temperature);
    record.optional("top_p", settings.top_p);
    record.optional("max_tokens", settings.max_tokens);
}

JudgeDefaults read_judge_defaults(const toml::Node& node) {
    JudgeDefaults defaults;
    // Besides the shared settings, three keys belong to the defaults alone: a judge that sets
    // max_var_bytes, max_retries or timeout is refused.
    toml::RecordReader record(node, "struct JudgeDefaults", toml::UnknownKeys::Refuse);
    bind_settings(record, defaults.settings);
    record.optional("max_var_bytes", defaults.max_var_bytes);
    record.optional("max_retries", defaults.max_retries);
    record.optional("timeout", defaults.timeout);
    record.read();
    return defaults;
}

// `scale` stays optional even when the kind is "scale"; this reader does not compare the two.
CriterionDefinition read_criterion(const toml::Node& node) {
    CriterionDefinition criterion;
    toml::RecordReader record(node, "struct CriterionDefinition", toml::UnknownKeys::Refuse);
    record.required("name", criterion.name);
    // The enumeration needs its own reader, which looks the word up in criterion_kinds().
    record.required("kind", criterion.kind, [](const toml::Node& kind) { return criterion_kinds().read(kind); });
    record.optional("scale", criterion.scale);
    record.required("description", criterion.description);
    record.read();
    return criterion;
}

// Each prompt has an inline key and a `_file` key. This reader accepts either, both or neither,
// and it stores the file names without opening them.
JudgeDefinition read_judge(const toml::Node& node) {
    JudgeDefinition judge;
    toml::RecordReader record(node, "struct JudgeDefinition", toml::UnknownKeys::Refuse);
    record.required("name", judge.name);
    record.optional("cases", judge.cases);
    record.optional("prompt", judge.prompt);
    record.optional("prompt_file", judge.prompt_file);
    record.optional("system_prompt", judge.system_prompt);
    record.optional("system_prompt_file", judge.system_prompt_file);
    record.optional("retry_prompt", judge.retry_prompt);
    record.optional("retry_prompt_file", judge.retry_prompt_file);
    bind_settings(record, judge.settings);
    record.optional("min_score", judge.min_score);
    // Each entry goes through read_criterion, so an unknown key inside a [[judge.criterion]] table
    // is refused as well.
    record.optional("criterion", judge.criterion, toml::list_of(read_criterion));
    record.read();
    return judge;
}

}  // namespace

// All three top-level keys are optional, so an empty text gives a ChecksFile with its initial
// values. An unknown top-level key is skipped, but an unknown key inside a [[judge]] table fails
// the whole parse.
ChecksFile parse_checks_toml(std::string_view text) {
    const ::toml::table document = toml::parse_toml(text);
    ChecksFile file;
    toml::RecordReader record(toml::Node(document), "struct ChecksFile", toml::UnknownKeys::Skip);
    record.optional("check", file.check, toml::list_of(read_check));
    record.optional("judge", file.judge, toml::list_of(read_judge));
    record.optional("judge_defaults", file.judge_defaults, read_judge_defaults);
    record.read();
    return file;
}

}  // namespace plumewise::agents::evals::checks
