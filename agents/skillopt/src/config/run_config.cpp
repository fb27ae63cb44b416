/*
 * Checks a finished RunConfig before it is used. validate asks first_failure for a message and
 * throws it as an InvalidConfig TextgradError; a valid configuration passes silently. The tests
 * run in a fixed order and stop at the first failure, so a configuration with several faults
 * reports one of them.
 */
#include "plumewise/agents/skillopt/config/run_config.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/agents/skillopt/numbers/number_text.hpp"

namespace plumewise::agents::skillopt::config {
namespace {

using evals::evaluation::GateMetric;

// Negative zero passes both range checks: it compares equal to 0.
bool finite_at_least_zero(double value) { return std::isfinite(value) && value >= 0; }
bool finite_unit_interval(double value) { return finite_at_least_zero(value) && value <= 1; }

std::string got(std::string_view message, double value) {
    return std::string(message) + " (got " + numbers::shortest_decimal(value) + ")";
}

// Counts come first, in table order: with batch_size and lr_0 both 0, the message is "batch_size
// must be > 0".
std::optional<std::string> first_failure(const RunConfig& config) {
    const std::pair<std::uint32_t, std::string_view> counts[] = {
        {config.batch_size, "batch_size"}, {config.accumulation, "accumulation"},
        {config.n_epochs, "n_epochs"},     {config.gate_trials, "gate_trials"},
        {config.lr_0, "lr_0"},             {config.aggregate_group_size, "aggregate_group_size"},
    };
    for (const auto& [count, name] : counts)
        if (count == 0) return std::string(name) + " must be > 0";
    // Unlike pass_threshold, the epsilon has no upper bound here: 1.5 passes, while NaN and
    // infinity do not.
    if (!finite_at_least_zero(config.gate_epsilon))
        return got("gate_epsilon must be finite and >= 0", config.gate_epsilon);
    if (!finite_unit_interval(config.pass_threshold))
        return got("pass_threshold must be finite and within [0, 1]", config.pass_threshold);
    const GateMetric& metric = config.gate_metric;
    // The weight is examined for the Mixed kind alone, since the other kinds carry none.
    if (metric.kind() == GateMetric::Kind::Mixed && !finite_unit_interval(metric.hard_weight()))
        return got("gate_metric Mixed hard_weight must be finite and within [0, 1]", metric.hard_weight());
    return std::nullopt;
}

}  // namespace

void RunConfig::validate() const {
    if (std::optional<std::string> failure = first_failure(*this))
        throw TextgradError(TextgradError::Kind::InvalidConfig, std::move(*failure));
}

}  // namespace plumewise::agents::skillopt::config
