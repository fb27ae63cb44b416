/*
 * Pins down how a filter text becomes a list of directives and how that list decides whether an
 * event is shown. Parsing gives either the complete list or nothing, and an accepted filter is
 * then asked about pairs of level and target.
 */
#include "plumewise/core/logging/log_filter.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::logging {
namespace {

TEST(LogFilter, ParsesTargetLevelBareLevelAndBareTargetDirectives) {
    struct Case {
        std::string text;
        std::vector<LogDirective> directives;
    };
    // A bare level leaves the target empty, a digit can stand for a level (3 is Info), and a bare
    // target gets Trace.
    const Case cases[] = {
        {"plumewise=debug", {{"plumewise", LevelFilter::Debug}}},
        {"WARN", {{"", LevelFilter::Warn}}},
        {"3", {{"", LevelFilter::Info}}},
        {"plumewise_core::service", {{"plumewise_core::service", LevelFilter::Trace}}},
        {" a=debug , b = OFF ,", {{"a", LevelFilter::Debug}, {"b", LevelFilter::Off}}},
        {"a=debug,a=error", {{"a", LevelFilter::Error}}},  // the later one replaces the earlier
        {"", {{"", LevelFilter::Error}}},                  // an empty list shows errors only
        {" , ", {{"", LevelFilter::Error}}},
    };
    for (const Case& c : cases) {
        auto filter = LogFilter::parse(c.text);
        ASSERT_TRUE(filter) << c.text;
        EXPECT_EQ(filter->directives(), c.directives) << c.text;
    }
}

TEST(LogFilter, RefusesTheWholeListForOneBadDirective) {
    for (const char* text : {"plumewise=verbose", "plumewise=debug,x=loud", "a=b=c", "=debug", "a b",
                             "target[span]=debug", "plumewise="}) {
        EXPECT_FALSE(LogFilter::parse(text)) << text;
    }
}

TEST(LogFilter, TheLongestMatchingTargetDecides) {
    LogFilter filter = *LogFilter::parse("warn,plumewise=debug,plumewise_core::noisy=error");
    struct Case {
        Level level;
        const char* target;
        bool shown;
    };
    // The target hyper::client matches neither named directive, so the bare warn applies: Warn is
    // shown and Info is not. The noisy target begins with both named texts, and the longer one's
    // error level hides its Warn events.
    const Case cases[] = {
        {Level::Debug, "plumewise_core::service", true},  // prefix of the text, not of a path segment
        {Level::Trace, "plumewise", false},
        {Level::Warn, "plumewise_core::noisy::inner", false},
        {Level::Error, "plumewise_core::noisy", true},
        {Level::Warn, "hyper::client", true},
        {Level::Info, "hyper::client", false},
    };
    for (const Case& c : cases) EXPECT_EQ(filter.enabled(c.level, c.target), c.shown) << c.target;
    // The maximum is the most verbose of warn, debug and error, whichever target it belongs to.
    EXPECT_EQ(filter.max_level(), LevelFilter::Debug);
    // A single directive brings no fallback for other targets, so even an Error from one of them
    // is hidden.
    EXPECT_FALSE(LogFilter::single("plumewise", LevelFilter::Warn).enabled(Level::Error, "other"));
}

}  // namespace
}  // namespace plumewise::core::logging
