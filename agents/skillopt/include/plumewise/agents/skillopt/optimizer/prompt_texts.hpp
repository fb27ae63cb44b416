#pragma once

#include <string>
#include <string_view>

namespace plumewise::agents::skillopt::optimizer {

/// The optimizer's fixed instructions (the scaffold the strategy prompt names).
extern const std::string_view kSystemPrompt;
/// The numbered working rules a run starts with.
extern const std::string_view kInitialStrategy;
/// The JSON Schemas of the three reply kinds, exactly as sent (no final line feed).
extern const std::string_view kEditsSchema;
extern const std::string_view kProtectedRegionSchema;
extern const std::string_view kStrategySchema;

/// The optimizer's two standing texts.
struct OptimizerPrompts {
    std::string system_prompt;
    /// Replaced whenever a strategy revision succeeds.
    std::string strategy;
};

OptimizerPrompts optimizer_system_prompt();

}  // namespace plumewise::agents::skillopt::optimizer
