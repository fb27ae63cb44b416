/*
 * Feeds hand-built argument maps to the readers of the optimization commands and checks the option
 * structs that come out. The maps stand for arguments that have already been validated, so a
 * reader falls back to a default for an absent optional value but throws a logic_error for an
 * absent or mistyped required one.
 */
#include "commands/optimization/declarations.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "../read_with.hpp"

namespace plumewise::cli::optimization {
namespace {

using framework::spec::ArgValue;
using framework::spec::ValidatedArgs;
using plumewise::testing::args_of;
using testing::read_with;

// Each choice word maps to its own view, and everything else falls back to All. "Gate" is passed
// as a plain string with a capital letter, and nullopt leaves the key out of the map, so neither
// selects a view.
TEST(OptimizationHandlers, InspectMapsTheShowWordAndKeepsTheStep) {
    struct Case {
        std::optional<ArgValue> show;
        InspectShow expected;
    };
    const std::vector<Case> cases = {
        {ArgValue::choice("patches"), InspectShow::Patches}, {ArgValue::choice("diffs"), InspectShow::Diffs},
        {ArgValue::choice("gate"), InspectShow::Gate},       {ArgValue::choice("skips"), InspectShow::Skips},
        {ArgValue::choice("all"), InspectShow::All},         {ArgValue::string("Gate"), InspectShow::All},
        {std::nullopt, InspectShow::All},
    };
    for (const Case& c : cases) {
        ValidatedArgs args = args_of({{"run-dir", ArgValue::string("runs/1")}, {"step", ArgValue::integer(3)}});
        if (c.show) args.set("show", *c.show);
        const OptimizationInspectOptions options = read_with(read_optimization_inspect_options, args);
        EXPECT_EQ(options.show, c.expected);
        EXPECT_EQ(options.step, 3U);
        EXPECT_EQ(options.run_dir, "runs/1");
    }
    // 4294967295 is 2^32 - 1, the largest value of 32 unsigned bits. It must arrive unchanged,
    // without turning negative or being cut down on the way from the integer argument.
    const ValidatedArgs widest =
        args_of({{"run-dir", ArgValue::string("r")}, {"step", ArgValue::integer(4294967295)}});
    EXPECT_EQ(read_with(read_optimization_inspect_options, widest).step, 4294967295U);
}

TEST(OptimizationHandlers, RunStatusAndExportReadTheirPaths) {
    const OptimizationRunOptions run =
        read_with(read_optimization_run_options, args_of({{"config", ArgValue::string("o.toml")},
                                                          {"out-dir", ArgValue::string("out")},
                                                          {"resume", ArgValue::string("runs/1")}}));
    EXPECT_EQ(run.config, "o.toml");
    EXPECT_EQ(run.out_dir, std::filesystem::path("out"));
    EXPECT_EQ(run.resume, std::filesystem::path("runs/1"));
    // The flag is not in the map, and an absent flag reads as false; the watch flag below behaves
    // the same way.
    EXPECT_FALSE(run.no_isolation);

    EXPECT_TRUE(read_with(read_optimization_status_options,
                          args_of({{"run-dir", ArgValue::string("r")}, {"watch", ArgValue::boolean(true)}}))
                    .watch);
    EXPECT_FALSE(read_with(read_optimization_status_options, args_of({{"run-dir", ArgValue::string("r")}})).watch);
    EXPECT_EQ(read_with(read_optimization_resume_run_dir, args_of({{"run-dir", ArgValue::string("runs/2")}})),
              "runs/2");
    const OptimizationExportOptions exported =
        read_with(read_optimization_export_options,
                  args_of({{"run-dir", ArgValue::string("r")}, {"out", ArgValue::string("SKILL.md")}}));
    EXPECT_EQ(exported.out, "SKILL.md");
}

// A value of the wrong type gives the same message as a missing one. run-dir is read before step,
// so the empty map, which lacks both, is reported for run-dir.
TEST(OptimizationHandlers, ARequiredArgumentMissingOrMistypedIsAFrameworkFault) {
    struct Case {
        ValidatedArgs args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, "framework bug: required 'run-dir' missing from validated map"},
        {args_of({{"run-dir", ArgValue::integer(1)}, {"step", ArgValue::integer(1)}}),
         "framework bug: required 'run-dir' missing from validated map"},
        {args_of({{"run-dir", ArgValue::string("r")}}), "framework bug: required 'step' missing from validated map"},
        {args_of({{"run-dir", ArgValue::string("r")}, {"step", ArgValue::string("3")}}),
         "framework bug: required 'step' missing from validated map"},
    };
    for (const Case& c : cases) {
        try {
            read_with(read_optimization_inspect_options, c.args);
            ADD_FAILURE() << "no fault for " << c.expected;
        } catch (const std::logic_error& error) {
            // Comparing the whole message also pins which argument is named. An exception of
            // another type is not caught here and fails the test.
            EXPECT_EQ(error.what(), c.expected);
        }
    }
    // The empty map lacks config, and the export map below has run-dir but no out, so both readers
    // must refuse.
    EXPECT_THROW(read_with(read_optimization_run_options, {}), std::logic_error);
    EXPECT_THROW(read_with(read_optimization_export_options, args_of({{"run-dir", ArgValue::string("r")}})),
                 std::logic_error);
}

}  // namespace
}  // namespace plumewise::cli::optimization
