#include "plumewise/cli/output/output_format.hpp"

#include <gtest/gtest.h>

namespace plumewise::cli {
namespace {

TEST(OutputFormatFromStr, AcceptsTheFourNamesInAnyCase) {
    const std::pair<std::string, OutputFormat> cases[] = {
        {"table", OutputFormat::Table}, {"Table", OutputFormat::Table}, {"JSON", OutputFormat::Json},
        {"grid", OutputFormat::Grid},   {"xMl", OutputFormat::Xml},
    };
    for (const auto& [text, format] : cases) EXPECT_EQ(output_format_from_str(text), format) << text;
    EXPECT_EQ(output_format_name(OutputFormat::Grid), "grid");
}

TEST(OutputFormatFromStr, NamesTheTextAsGivenWhenRefusing) {
    for (std::string text : {"csv", "CSV", "", "json "}) {
        try {
            output_format_from_str(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const OutputFormatError& error) {
            EXPECT_EQ(error.what(), "Invalid format '" + text + "'. Supported formats: table, json, grid, xml");
        }
    }
}

TEST(XmlEscape, ReplacesTheFiveSpecialCharactersOnce) {
    EXPECT_EQ(xml_escape("a<b & \"c\""), "a&lt;b &amp; &quot;c&quot;");
    EXPECT_EQ(xml_escape("&lt;"), "&amp;lt;");
    EXPECT_EQ(xml_escape("it's > café"), "it&apos;s &gt; café");
}

}  // namespace
}  // namespace plumewise::cli
