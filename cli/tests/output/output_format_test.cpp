/*
 * Checks the case-insensitive lookup of output format names, the name given back for a format, and
 * the escaping of text for XML.
 */
#include "plumewise/cli/output/output_format.hpp"

#include <gtest/gtest.h>

namespace plumewise::cli::output {
namespace {

TEST(OutputFormatFromStr, AcceptsTheFourNamesInAnyCase) {
    const std::pair<std::string, OutputFormat> cases[] = {
        {"table", OutputFormat::Table}, {"Table", OutputFormat::Table}, {"JSON", OutputFormat::Json},
        {"grid", OutputFormat::Grid},   {"xMl", OutputFormat::Xml},
    };
    for (const auto& [text, format] : cases) EXPECT_EQ(output_format_from_str(text), format) << text;
    EXPECT_EQ(output_format_name(OutputFormat::Grid), "grid");
}

TEST(OutputFormatFromStr, KnowsNoOtherName) {
    // "json " shows that blanks are not trimmed, and "tables" that a known name at the start is
    // not enough.
    for (std::string text : {"csv", "CSV", "", "json ", "tables"}) EXPECT_EQ(output_format_from_str(text), std::nullopt) << text;
}

TEST(XmlEscape, ReplacesTheFiveSpecialCharactersOnce) {
    EXPECT_EQ(xml_escape("a<b & \"c\""), "a&lt;b &amp; &quot;c&quot;");
    // Input that is already escaped gets no special treatment: its ampersand is escaped again.
    EXPECT_EQ(xml_escape("&lt;"), "&amp;lt;");
    EXPECT_EQ(xml_escape("it's > café"), "it&apos;s &gt; café");
}

}  // namespace
}  // namespace plumewise::cli::output
