/*
 * Tests the choice of logging settings as plain values, then the process-wide set-up through what
 * it really prints. For the set-up, run_scenario starts this same program again with a scenario
 * name in an environment variable, and the LoggingChild case in that child sets up logging and
 * emits events. The parent checks and strips the time on the child's error output and compares the
 * remaining text. In an ordinary run the variable is unset and the child case skips itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/program_run.hpp"

extern char** environ;

namespace plumewise::core::logging {
namespace {

TEST(DecideLoggingSettings, TakesTheFilterVariableOnlyWhenItAllParses) {
    struct Case {
        bool verbose;
        std::optional<std::string_view> filter_var;
        std::vector<LogDirective> directives;
    };
    // One bad directive discards the whole variable: "plumewise=debug,bad=" without verbose ends
    // at Warn, not at the Debug of its valid first part. A variable that parses replaces the
    // default instead of adding to it, so hyper=trace leaves no plumewise directive even with
    // verbose.
    const Case cases[] = {
        {false, std::nullopt, {{"plumewise", LevelFilter::Warn}}},
        {true, std::nullopt, {{"plumewise", LevelFilter::Debug}}},
        {false, "plumewise=debug", {{"plumewise", LevelFilter::Debug}}},
        {true, "hyper=trace", {{"hyper", LevelFilter::Trace}}},
        {true, "plumewise=loud", {{"plumewise", LevelFilter::Debug}}},
        {false, "plumewise=debug,bad=", {{"plumewise", LevelFilter::Warn}}},
        {false, "plumewise=debug\xff", {{"plumewise", LevelFilter::Warn}}},  // not valid UTF-8
    };
    for (const Case& c : cases) {
        LoggingSettings settings = decide_logging_settings(c.verbose, c.filter_var, std::nullopt, false);
        EXPECT_EQ(settings.filter.directives(), c.directives) << c.filter_var.value_or("(unset)");
    }
}

TEST(DecideLoggingSettings, ColoursATerminalUnlessNoColorIsSet) {
    struct Case {
        std::optional<std::string_view> no_color;
        bool terminal;
        bool colour;
    };
    // An empty NO_COLOR and one that is not valid UTF-8 both count as unset, so the terminal still
    // gets colour.
    const Case cases[] = {
        {std::nullopt, true, true}, {"1", true, false},           {"", true, true},
        {"\xff", true, true},       {std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_logging_settings(false, std::nullopt, c.no_color, c.terminal).colour, c.colour)
            << c.no_color.value_or("(unset)") << " terminal=" << c.terminal;
    }
}

// The set-up happens once per process, so each scenario runs in a fresh copy of this test program.
constexpr const char* kScenarioVar = "PLUMEWISE_TEST_LOGGING_SCENARIO";

// The expected lists follow the order of these calls, so moving one changes several tests. The
// hyper events stand for another library's output, which the default filters must hide.
void emit_samples() {
    debug("plumewise_core::service", "debug event");
    info("plumewise_core::service", "info event {}", 1);
    warn("plumewise_core::service", "warn event");
    info("hyper::client", "foreign info");
    warn("hyper::client", "foreign warn");
}

void run_threads(int count, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
    // Joining before the return keeps the captured `body` alive while it is used and lets the
    // child finish its output before it exits.
    for (std::thread& thread : threads) thread.join();
}

TEST(LoggingChild, RunsTheRequestedScenario) {
    const char* scenario = std::getenv(kScenarioVar);
    // The skip also leaves the test body, which the next line depends on: a string_view must not
    // be built from a null pointer.
    if (scenario == nullptr) GTEST_SKIP() << "runs only as the child of the logging set-up tests";
    std::string_view name = scenario;
    if (name == "quiet") {
        init_logging(false);
        emit_samples();
    } else if (name == "verbose") {
        init_logging(true);
        emit_samples();
    } else if (name == "quiet-then-verbose") {
        init_logging(false);
        // If this second call took effect, the debug and info samples would appear in the output.
        init_logging(true);
        emit_samples();
    } else if (name == "warn-once") {
        init_logging(false);
        // The thread number makes the eight texts per key differ, so a repeat can be held back by
        // its key but not by its text. Which thread's text is printed is left open, and the parent
        // compares just the part before the number.
        run_threads(8, [](int i) {
            warn_once("key-a", "notice a from " + std::to_string(i));
            warn_once_owned("key-b", "notice b from " + std::to_string(i));
        });
    } else if (name == "racing-set-up") {
        // Odd threads ask for verbose and even ones do not, but a Warn event passes both filters.
        // The expected eight lines therefore don't depend on which thread sets up first, and a
        // missing line means a thread logged before the set-up was in force.
        run_threads(8, [](int i) {
            init_logging(i % 2 == 1);
            warn("plumewise_core::service", "ready");
        });
    } else {
        // A failed assertion makes the child exit with a non-zero code, which run_scenario
        // reports, so a misspelt scenario name can't pass as empty output.
        FAIL() << "unknown scenario " << name;
    }
}

// "LEVEL target: message" from a line that starts with an RFC 3339 UTC time with microseconds and
// a level five columns wide.
std::optional<std::string> without_time(const std::string& line) {
    // A 0 stands for any digit and the other characters must match exactly, including the space at
    // the end.
    constexpr std::string_view shape = "0000-00-00T00:00:00.000000Z ";
    // Five columns of level plus one more character must follow the time, which keeps the indexing
    // and both substr calls below within the line.
    if (line.size() < shape.size() + 6) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The cast matters because std::isdigit is undefined for negative values, which a plain
        // char can hold for non-ASCII bytes.
        bool fits = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
        if (!fits) return std::nullopt;
    }
    std::string level = line.substr(shape.size(), 5);
    if (level != "ERROR" && level != " WARN" && level != " INFO" && level != "DEBUG" && level != "TRACE") {
        return std::nullopt;
    }
    // The padding goes and the space before the target stays: " WARN" followed by " t: m" becomes
    // "WARN t: m".
    return level.substr(level.find_first_not_of(' ')) + line.substr(shape.size() + 5);
}

struct ChildLog {
    std::vector<std::string> events;  // "LEVEL target: message", the time checked and removed
    std::string raw;
};

ChildLog run_scenario(const std::string& scenario, const testing::Environment& extra = {}) {
    testing::Environment env = testing::current_environment();
    // A filter or NO_COLOR set in the caller's shell would change what the child prints, so both
    // are removed first. `extra` is applied last, which lets a test put the filter variable back
    // with its own value.
    env.erase(std::string(kLogFilterEnvVar));
    env.erase("NO_COLOR");
    // The child runs one case of this program: not the share of a shard the parent runs.
    env.erase("GTEST_TOTAL_SHARDS");
    env.erase("GTEST_SHARD_INDEX");
    env[kScenarioVar] = scenario;
    for (const auto& [name, value] : extra) env[name] = value;

    // On Linux /proc/self/exe leads to the running executable, so the child needs no knowledge of
    // the build folder. The test filter keeps it to the one case that reads the scenario.
    testing::ProgramResult result = testing::run_program(
        {.argv = {"/proc/self/exe", "--gtest_filter=LoggingChild.RunsTheRequestedScenario"}, .env = env});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;

    ChildLog log{{}, result.err};
    std::istringstream lines(result.err);
    for (std::string text; std::getline(lines, text);) {
        auto event = without_time(text);
        if (!event) {
            // A stray line fails the test but the loop goes on, so the events that could be read
            // are still compared.
            ADD_FAILURE() << "not a log line: " << text;
            continue;
        }
        log.events.push_back(*event);
    }
    return log;
}

using Events = std::vector<std::string>;
const Events kProgramEventsFromDebug = {
    "DEBUG plumewise_core::service: debug event",
    "INFO plumewise_core::service: info event 1",
    "WARN plumewise_core::service: warn event",
};

TEST(InitLogging, ShowsOnlyTheProgramsWarningsByDefault) {
    ChildLog log = run_scenario("quiet");
    EXPECT_EQ(log.events, Events{"WARN plumewise_core::service: warn event"});
    EXPECT_EQ(log.raw.find('\x1b'), std::string::npos) << "coloured output on a pipe";
}

TEST(InitLogging, VerboseShowsTheProgramsDebugEventsButNotOtherLibraries) {
    EXPECT_EQ(run_scenario("verbose").events, kProgramEventsFromDebug);
}

TEST(InitLogging, TheFilterVariableReplacesTheDefault) {
    EXPECT_EQ(run_scenario("quiet", {{std::string(kLogFilterEnvVar), "plumewise=debug"}}).events,
              kProgramEventsFromDebug);
    // A bare level has no target, so it lets the other library's warning through as well.
    EXPECT_EQ(run_scenario("quiet", {{std::string(kLogFilterEnvVar), "warn"}}).events,
              (Events{"WARN plumewise_core::service: warn event", "WARN hyper::client: foreign warn"}));
}

TEST(InitLogging, AnUnparsableFilterVariableFallsBackSilently) {
    EXPECT_EQ(run_scenario("verbose", {{std::string(kLogFilterEnvVar), "plumewise=loud"}}).events,
              kProgramEventsFromDebug);
}

TEST(InitLogging, OnlyTheFirstSetUpCounts) {
    EXPECT_EQ(run_scenario("quiet-then-verbose").events, Events{"WARN plumewise_core::service: warn event"});
}

TEST(InitLogging, ConcurrentFirstCallsWaitForTheSetUp) {
    // With parentheses this is a vector of eight copies of the text, one for each thread.
    EXPECT_EQ(run_scenario("racing-set-up").events, Events(8, "WARN plumewise_core::service: ready"));
}

TEST(WarnOnce, RacingThreadsPrintEachKeyOnce) {
    Events events = run_scenario("warn-once").events;
    // This has to be an ASSERT: with fewer than two events the indexing below would run past the
    // end.
    ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(events);
    // The threads may print the two keys in either order; sorting puts the line for key a first.
    std::sort(events.begin(), events.end());
    EXPECT_TRUE(events[0].starts_with("WARN plumewise_core::utils: notice a from ")) << events[0];
    EXPECT_TRUE(events[1].starts_with("WARN plumewise_core::utils: notice b from ")) << events[1];
}

}  // namespace
}  // namespace plumewise::core::logging
