/*
 * Tests the readers that command handlers use to pull typed values out of parsed arguments and
 * global options. One test shares a small argument record from sample_args and asks for each value
 * by name, sometimes with the right kind, sometimes with the wrong one, sometimes under a name
 * that was not set. The other fills the globals of a recording context by hand and reads them
 * back, then repeats the reads on an untouched context. No command line is parsed here, so the
 * results depend only on the readers and the values set.
 */
#include "commands/common/command_input.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "plumewise/testing/recording_context.hpp"

namespace plumewise::cli::common {
namespace {

using framework::spec::ArgValue;

// Holds one value of each of four kinds: boolean, string, choice and integer. That lets the same
// record serve both as a match for one reader and as a wrong-kind case for another.
framework::spec::ValidatedArgs sample_args() {
    framework::spec::ValidatedArgs args;
    args.set("force", ArgValue::boolean(true));
    args.set("name", ArgValue::string("review"));
    args.set("transport", ArgValue::choice("stdio"));
    args.set("port", ArgValue::integer(8080));
    return args;
}

// A value of the wrong kind must read just like a missing one: the reader returns its fallback and
// neither converts nor throws.
TEST(CommandInput, ReadsValuesOfTheAskedKindAndFallsBackOtherwise) {
    const framework::spec::ValidatedArgs args = sample_args();
    EXPECT_TRUE(arg_flag(args, "force"));
    EXPECT_FALSE(arg_flag(args, "never-declared"));
    // The name is present and its text is not empty, yet it is a string, so it must not count as a
    // set flag.
    EXPECT_FALSE(arg_flag(args, "name"));

    EXPECT_EQ(arg_text_or_empty(args, "name"), "review");
    EXPECT_EQ(arg_text_or_empty(args, "missing"), "");
    // The port is stored as the integer 8080. The text reader must give an empty string here, not
    // "8080".
    EXPECT_EQ(arg_text_or_empty(args, "port"), "");
    // A choice counts as text, so the stored "stdio" wins over the fallback "http". The next check
    // has no stored host and gets its fallback back.
    EXPECT_EQ(arg_text_or(args, "transport", "http"), "stdio");
    EXPECT_EQ(arg_text_or(args, "host", "127.0.0.1"), "127.0.0.1");

    EXPECT_EQ(arg_path(args, "name"), std::filesystem::path("review"));
    // A boolean is no path, and the result is an empty optional, which a caller can tell apart
    // from a path that was given.
    EXPECT_EQ(arg_path(args, "force"), std::nullopt);
}

// Global options travel in the invocation's globals, apart from the command's own arguments, so
// these readers take the context and not a ValidatedArgs.
TEST(CommandInput, BodiesReadTheGlobalOptionsFromTheInvocation) {
    plumewise::testing::RecordingContext invocation;
    invocation.globals.set("skills-dir", framework::spec::ArgValue::string("/tmp/skills"));
    invocation.globals.set("global", framework::spec::ArgValue::boolean(true));
    EXPECT_EQ(global_skills_dir(invocation), std::filesystem::path("/tmp/skills"));
    EXPECT_TRUE(global_scope_option(invocation));

    // With no globals set, the directory reads as absent and the scope flag as false, so a body
    // can call both readers without first checking that the options were given.
    const plumewise::testing::RecordingContext bare;
    EXPECT_EQ(global_skills_dir(bare), std::nullopt);
    EXPECT_FALSE(global_scope_option(bare));
}

}  // namespace
}  // namespace plumewise::cli::common
