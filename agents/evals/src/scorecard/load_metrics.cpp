/*
 * Loads the metrics file that says which metrics a scorecard measures and rejects one that is
 * unreadable, malformed, empty of metrics or holding settings nobody reads. The text is parsed
 * into a TOML tree, and the tree is read into records with stray keys passed over. The records are
 * then written back as a tree, and a comparison of the two trees finds the stray keys. A key added
 * to the reading side must therefore be added to the writing side too, or valid files will be
 * refused.
 */
#include <cstdint>
#include <string>

#include "plumewise/agents/evals/scorecard/metrics_file.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/core/toml/tree.hpp"
#include "plumewise/core/toml/value.hpp"
#include "plumewise/core/toml/variants.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::scorecard {

using errors::EvalError;

namespace fs = std::filesystem;
namespace toml = core::toml;


namespace {

// The order must match the alternatives of MetricSpec's kind variant, because known_table casts
// the variant's index straight to this enum. A mismatch would write back the wrong word.
enum class KindWord { CheckRate, ToolCallsP95, JudgeScore };

// One table serves both reading the tag and writing it back, so the two directions cannot drift
// apart.
const toml::EnumNames<KindWord>& kind_words() {
    static const toml::EnumNames<KindWord> names{
        {KindWord::CheckRate, "check_rate"},
        {KindWord::ToolCallsP95, "tool_calls_p95"},
        {KindWord::JudgeScore, "judge_score"},
    };
    return names;
}

// The tag is read ahead of the other fields because it decides which of them apply. A key
// belonging to another kind, such as min_rate on a judge_score metric, is not asked for here and
// later surfaces as unknown.
MetricSpec read_metric_spec(const toml::Node& node) {
    MetricSpec spec;
    toml::RecordReader record(node, "internally tagged enum MetricSpec", toml::UnknownKeys::Skip);
    const KindWord word = toml::read_tag(record.table(), "kind", kind_words());
    record.required("name", spec.name);
    record.optional("cases", spec.cases);
    // The kind's keys stand beside the common ones, in the same table.
    switch (word) {
        case KindWord::CheckRate: {
            // The reference stays valid up to record.read() because the variant is not assigned
            // again after this; a second emplace would leave it dangling.
            auto& kind = spec.kind.emplace<CheckRate>();
            record.required("checks", kind.checks);
            record.required("min_rate", kind.min_rate);
            break;
        }
        case KindWord::ToolCallsP95: {
            auto& kind = spec.kind.emplace<ToolCallsP95>();
            record.required("max", kind.max);
            break;
        }
        case KindWord::JudgeScore: {
            auto& kind = spec.kind.emplace<JudgeScore>();
            record.required("judges", kind.judges);
            record.optional("criterion", kind.criterion);
            record.required("min_score", kind.min_score);
            break;
        }
    }
    record.read();
    return spec;
}

// The leading colons pick the TOML library's own namespace, since a plain toml here is the alias
// for core::toml. Both keys are optional at this stage; load_metrics_file is what insists on a
// metric.
MetricsFile read_metrics(const ::toml::table& document) {
    MetricsFile file;
    toml::RecordReader record(toml::Node(document), "struct MetricsFile", toml::UnknownKeys::Skip);
    record.optional("metric", file.metric, toml::list_of(read_metric_spec));
    record.optional("suites", file.suites);
    record.read();
    return file;
}

// The load's known keys: the record written back, so a key that did not survive the read is unknown.
toml::Table known_table(const MetricsFile& file) {
    toml::Array metrics;
    for (const MetricSpec& spec : file.metric) {
        toml::Table table;
        table.set("name", spec.name);
        // Written even when the list is empty, so an explicit "cases = []" counts as known.
        table.set("cases", toml::Array(spec.cases));
        table.set("kind", std::string(kind_words().name(static_cast<KindWord>(spec.kind.index()))));
        if (const auto* rate = std::get_if<CheckRate>(&spec.kind)) {
            table.set("checks", toml::Array(rate->checks));
            table.set("min_rate", rate->min_rate);
        } else if (const auto* p95 = std::get_if<ToolCallsP95>(&spec.kind)) {
            table.set("max", static_cast<std::int64_t>(p95->max));
        } else if (const auto* score = std::get_if<JudgeScore>(&spec.kind)) {
            table.set("judges", toml::Array(score->judges));
            table.set_if("criterion", score->criterion);
            table.set("min_score", score->min_score);
        }
        metrics.push_back(std::move(table));
    }
    toml::Array suites;
    for (const fs::path& suite : file.suites) suites.push_back(suite.string());
    toml::Table known;
    known.set("metric", std::move(metrics));
    known.set("suites", std::move(suites));
    return known;
}

// Bad encoding is caught before parsing, so it is reported as an unreadable file and not as a
// syntax error.
std::string read_metrics_text(const fs::path& path) {
    const std::string shown = path.string();
    std::string text;
    try {
        text = foundation::files::read_file(path);
    } catch (const fs::filesystem_error& failure) {
        throw EvalError::metrics_unreadable(shown, failure.code().message());
    }
    if (!foundation::text::is_valid_utf8(text)) {
        throw EvalError::metrics_unreadable(shown, "stream did not contain valid UTF-8");
    }
    return text;
}

}  // namespace

MetricsFile load_metrics_file(const fs::path& path) {
    const std::string shown = path.string();
    const std::string text = read_metrics_text(path);
    ::toml::table document;
    // Tree and record are declared outside the try block because the comparison below needs both.
    MetricsFile file;
    try {
        document = toml::parse_toml(text);
        file = read_metrics(document);
    } catch (const core::ServiceError& failure) {
        // Only TOML read failures are reworded with the file's path; any other service error goes
        // on unchanged.
        if (failure.kind() != core::ServiceError::Kind::TomlRead) throw;
        throw EvalError::metrics_unparsable(shown, failure.what());
    }
    const std::vector<std::string> unknown =
        toml::unknown_key_paths(toml::to_model(document), known_table(file), "metrics");
    if (!unknown.empty()) {
        throw EvalError::metrics_unknown_settings(shown, unknown);
    }
    // Checked after the unknown keys on purpose of the message: a file that spells the table
    // "metrics" has no metric either, but the stray key is the more useful thing to report.
    if (file.metric.empty()) throw EvalError::metrics_without_metric(shown);
    return file;
}

}  // namespace plumewise::agents::evals::scorecard
