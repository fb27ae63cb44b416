// The handlers of marketplace, index, analysis, server, mcp and cli.

#include <gtest/gtest.h>

#include "../project_scratch.hpp"
#include "commands/analysis/declarations.hpp"
#include "commands/cli/declarations.hpp"
#include "commands/index/declarations.hpp"
#include "commands/marketplace/declarations.hpp"
#include "commands/mcp/declarations.hpp"
#include "commands/server/declarations.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/testing/recording_context.hpp"
#include "read_with.hpp"

namespace plumewise::cli {
namespace {

using namespace analysis;
using namespace cli;
using namespace index;
using namespace marketplace;
using namespace mcp;
using namespace server;

using framework::spec::ArgValue;
using framework::spec::ValidatedArgs;
using plumewise::testing::args_of;
using testing::read_with;

// Reads once with no arguments and once with several, so both the fallback values and the copied
// ones are covered.
TEST(MarketplaceHandler, DefaultsThePathAndCarriesCheck) {
    // An empty argument map must still give a usable path, ".", while the name stays empty and is
    // not derived from the path.
    const MarketplaceCreateOptions bare = read_with(read_marketplace_create_options, {});
    EXPECT_EQ(bare.path, ".");
    EXPECT_EQ(bare.name, std::nullopt);
    EXPECT_FALSE(bare.check);
    // The key "owner-name" has a hyphen and fills the field owner_name; the output text is turned
    // into a path.
    const MarketplaceCreateOptions full =
        read_with(read_marketplace_create_options, args_of({{"path", ArgValue::string("./skills")},
                                                            {"output", ArgValue::string("m.json")},
                                                            {"owner-name", ArgValue::string("Team")},
                                                            {"check", ArgValue::boolean(true)}}));
    EXPECT_EQ(full.path, "./skills");
    EXPECT_EQ(full.output, std::filesystem::path("m.json"));
    EXPECT_EQ(full.owner_name, "Team");
    EXPECT_TRUE(full.check);
}

// Each reader is called with an empty map, so these numbers come from the reader's own fallbacks
// and not from a parser that filled them in. A changed default has to be changed here too.
TEST(AnalysisHandlers, FallBackToTheDeclaredDefaultsAndNarrowTheThreshold) {
    const AnalysisMatrixOptions matrix = read_with(read_analysis_matrix_options, {});
    EXPECT_EQ(matrix.threshold, 0.0F);
    EXPECT_EQ(matrix.limit, 10);
    // The argument is a double and the field a float. 0.5 is exact in both types, so narrowing
    // loses nothing and exact equality holds.
    EXPECT_EQ(read_with(read_analysis_matrix_options, args_of({{"threshold", ArgValue::floating(0.5)}})).threshold,
              0.5F);

    const AnalysisClusterOptions cluster = read_with(read_analysis_cluster_options, {});
    EXPECT_EQ(cluster.num_clusters, 5);
    EXPECT_EQ(cluster.min_size, 1);

    const AnalysisDuplicatesOptions duplicates = read_with(read_analysis_duplicates_options, {});
    // 0.88 has no exact binary form, so the expected value must be the float literal. Compared
    // with the double 0.88, the narrowed value would differ in its last digits.
    EXPECT_EQ(duplicates.threshold, 0.88F);
    EXPECT_EQ(duplicates.limit, 20);
    EXPECT_EQ(duplicates.severity, SeverityFilter::All);
}

// Matching is case-sensitive, and a word that is not recognised selects All instead of raising an
// error: "high" gives High, but "High" gives All.
TEST(AnalysisHandlers, SeverityWordsMatchExactly) {
    const std::vector<std::pair<const char*, SeverityFilter>> cases = {
        {"medium", SeverityFilter::Medium}, {"high", SeverityFilter::High}, {"critical", SeverityFilter::Critical},
        {"all", SeverityFilter::All},       {"High", SeverityFilter::All},  {"", SeverityFilter::All},
    };
    // The word is streamed after the comparison so a failure names the row it came from.
    for (const auto& [word, expected] : cases) {
        EXPECT_EQ(read_with(read_analysis_duplicates_options, args_of({{"severity", ArgValue::string(word)}})).severity,
                  expected)
            << word;
    }
}

// Global options and the context reach the reader beside the command's own arguments, so this
// passes them separately to three commands from two of the groups and a third, and expects the
// same scope from each.
TEST(ScopedHandlers, CarryTheGlobalOptionsAndTheContext) {
    const auto context = std::make_shared<context::CliContext>();
    const ValidatedArgs globals =
        args_of({{"skills-dir", ArgValue::string("custom")}, {"global", ArgValue::boolean(true)}});
    // The scope expected from the two globals above: the text "custom" becomes a path, and the
    // flag is copied.
    const common::GlobalScope scope{std::filesystem::path("custom"), true};
    const IndexRebuildOptions rebuild =
        read_with(read_index_rebuild_options,
                  args_of({{"force", ArgValue::boolean(true)}, {"no-progress", ArgValue::boolean(true)}}), globals,
                  context);
    EXPECT_EQ(rebuild.scope, scope);
    EXPECT_EQ(rebuild.context, context);
    EXPECT_TRUE(rebuild.force);
    EXPECT_TRUE(rebuild.no_progress);
    // progress and no_progress are separate fields. Setting one leaves the other at its default,
    // so the body sees exactly which flags were given.
    EXPECT_FALSE(rebuild.progress);

    EXPECT_EQ(read_with(read_analysis_cluster_options, {}, globals, context).scope, scope);
    const CliDoctorOptions doctor =
        read_with(read_cli_doctor_options, args_of({{"json", ArgValue::boolean(true)}}), globals, context);
    EXPECT_TRUE(doctor.json);
    EXPECT_EQ(doctor.context, context);
    EXPECT_EQ(doctor.scope, scope);
}

TEST(ServeHandlers, UseTheirDefaults) {
    const ServerServeOptions server = read_with(read_server_serve_options, {});
    EXPECT_EQ(server.host, "localhost");
    EXPECT_EQ(server.port, 8080);
    EXPECT_FALSE(server.enable_write);

    // Must exist before the mcp options are read, because mode is expected to be neither quiet nor
    // json, and settings left in the caller's environment could change that.
    testing::ProjectScratch scratch;  // a clean environment for the output mode
    const McpServeOptions mcp = read_with(read_mcp_serve_options, {});
    EXPECT_EQ(mcp.transport, "http");
    EXPECT_EQ(mcp.host, "127.0.0.1");
    EXPECT_EQ(mcp.port, "8080");
    EXPECT_EQ(mcp.path, "/mcp");
    EXPECT_FALSE(mcp.mode.quiet);
    EXPECT_FALSE(mcp.mode.json);

    // The transport arrives as a choice value here and not as a string value, and the reader must
    // take its word all the same.
    const McpServeOptions stdio =
        read_with(read_mcp_serve_options,
                  args_of({{"transport", ArgValue::choice("stdio")}, {"enable-write", ArgValue::boolean(true)}}));
    EXPECT_EQ(stdio.transport, "stdio");
    EXPECT_TRUE(stdio.enable_write);
}

}  // namespace
}  // namespace plumewise::cli
