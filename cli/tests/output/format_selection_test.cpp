/*
 * Pins how command-line format selectors become an OutputFormat, covering the accepted values as
 * well as the exact refusal texts. The name parser is called directly and answers an unknown name
 * with an empty optional. The two resolvers share one signature, so their Selection rows all go
 * through expect_selection, which compares the returned format or expects a configuration error
 * with exit status 2.
 */
#include "plumewise/cli/output/format_selection.hpp"

#include <gtest/gtest.h>

#include "plumewise/cli/json_boundary/cli_error.hpp"

namespace plumewise::cli::output {
namespace {

constexpr const char* kConflict =
    "Configuration error: --json and --format cannot be used together; use one output selector";
constexpr const char* kEvalRefusal =
    "Configuration error: Eval commands support only --format table or json (grid/xml are not implemented for eval "
    "output). Use --format json for machine-readable output.";

TEST(ParseOutputFormat, KnowsTheFourNamesExactly) {
    EXPECT_EQ(parse_output_format("table"), OutputFormat::Table);
    EXPECT_EQ(parse_output_format("json"), OutputFormat::Json);
    EXPECT_EQ(parse_output_format("grid"), OutputFormat::Grid);
    EXPECT_EQ(parse_output_format("xml"), OutputFormat::Xml);
    // Matching here is case-sensitive, unlike output_format_from_str, which takes the same names
    // in any case.
    EXPECT_EQ(parse_output_format("JSON"), std::nullopt);
    EXPECT_EQ(parse_output_format("html"), std::nullopt);
    EXPECT_EQ(parse_output_format(std::nullopt), std::nullopt);
}

struct Selection {
    std::optional<OutputFormat> format;
    bool json_flag;
    std::optional<OutputFormat> chosen;  ///< none: refused
    // Read only when chosen is empty, so accepting rows can leave it nullptr.
    const char* refusal;
};

void expect_selection(OutputFormat (*resolve)(std::optional<OutputFormat>, bool), const Selection& c) {
    if (c.chosen) {
        EXPECT_EQ(resolve(c.format, c.json_flag), *c.chosen);
        return;
    }
    try {
        resolve(c.format, c.json_flag);
        // Reached only if the resolver returned instead of throwing. An exception of another type
        // passes the handler below and is reported by GoogleTest itself.
        ADD_FAILURE() << "accepted";
    } catch (const json_boundary::CliError& error) {
        EXPECT_EQ(error.kind(), json_boundary::CliError::Kind::Config);
        EXPECT_EQ(error.exit_status(), 2);
        EXPECT_STREQ(error.what(), c.refusal);
    }
}

TEST(ResolveOutputFormat, RefusesBothSelectorsWhateverTheFormat) {
    // Table is what comes out when nothing is selected, yet an explicit Table with the flag is
    // still a conflict, so a resolver must tell nullopt from Table. Asking for JSON both ways is
    // refused too.
    const Selection cases[] = {
        {std::nullopt, false, OutputFormat::Table, nullptr},
        {std::nullopt, true, OutputFormat::Json, nullptr},
        {OutputFormat::Grid, false, OutputFormat::Grid, nullptr},
        {OutputFormat::Table, true, std::nullopt, kConflict},
        {OutputFormat::Json, true, std::nullopt, kConflict},
        {OutputFormat::Xml, true, std::nullopt, kConflict},
    };
    for (const Selection& c : cases) expect_selection(resolve_output_format, c);
}

TEST(ResolveEvalOutputFormat, RefusesGridAndXmlAfterTheConflict) {
    // The last row breaks both rules at once. Expecting kConflict there fixes the order: the
    // two-selector check comes before the eval restriction.
    const Selection cases[] = {
        {OutputFormat::Table, false, OutputFormat::Table, nullptr},
        {std::nullopt, true, OutputFormat::Json, nullptr},
        {OutputFormat::Grid, false, std::nullopt, kEvalRefusal},
        {OutputFormat::Xml, false, std::nullopt, kEvalRefusal},
        {OutputFormat::Grid, true, std::nullopt, kConflict},
    };
    for (const Selection& c : cases) expect_selection(resolve_eval_output_format, c);
}

}  // namespace
}  // namespace plumewise::cli::output
