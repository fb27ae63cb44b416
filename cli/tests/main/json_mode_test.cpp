// JSON mode is decided once, from the raw command line, before the framework parses it; the
// handlers read the parsed `--json` and `--format`. The two must agree, or the JSON boundary
// would wrap text output, or let text through where one document was asked for.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../commands/command_line.hpp"
#include "commands/analysis/options.hpp"
#include "commands/repo/options.hpp"
#include "commands/skill/options.hpp"
#include "plumewise/cli/main/start_up_arguments.hpp"
#include "plumewise/cli/output/format_selection.hpp"

namespace plumewise::cli::main {
namespace {

using namespace analysis;
using namespace repo;
using namespace skill;

using testing::CommandLine;
using Words = std::vector<std::string>;

template <typename Options>
std::function<bool(const CommandLine&)> prints_json(Options (*reader)(const common::CommandInput&)) {
    return [reader](const CommandLine& line) {
        const Options options = line.read(reader);
        return output::resolve_output_format(options.format, options.json) == output::OutputFormat::Json;
    };
}

TEST(JsonMode, TheStartUpDecisionAgreesWithWhatTheHandlersRead) {
    const std::vector<std::pair<Words, std::function<bool(const CommandLine&)>>> commands = {
        {{"skill", "list"}, prints_json(read_skill_list_options)},
        {{"repo", "list"}, prints_json(read_repo_list_options)},
        {{"analysis", "matrix"}, prints_json(read_analysis_matrix_options)},
    };
    const std::vector<std::pair<Words, bool>> selectors = {
        {{"--json"}, true}, {{"--format", "json"}, true}, {{"--format=json"}, true},
        {{"--format", "table"}, false}, {{}, false},
    };
    for (const auto& [command, handler_prints_json] : commands) {
        for (const auto& [selector, json] : selectors) {
            Words line = command;
            line.insert(line.end(), selector.begin(), selector.end());
            SCOPED_TRACE(testing::joined(line));
            Words raw{"plumewise"};
            raw.insert(raw.end(), line.begin(), line.end());
            EXPECT_EQ(derive_run_mode_flags(raw).json_mode, json);
            EXPECT_EQ(handler_prints_json(CommandLine(line)), json);
        }
    }
}

}  // namespace
}  // namespace plumewise::cli::main
