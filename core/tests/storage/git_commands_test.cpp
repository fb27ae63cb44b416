#include "plumewise/core/storage/git_commands.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::storage {
namespace {

using Args = std::vector<std::string>;

TEST(GitCommands, VersionTexts) {
    const std::pair<std::string, GitVersion> parsed[] = {
        {"git version 2.39.3 (Apple Git-145)\n", {2, 39, 3}},
        {"git version 2.45", {2, 45, 0}},
        {"git version 2.45.1.windows.1", {2, 45, 1}},
        {"git version +2.1.x", {2, 1, 0}},
        {"git  version\t1.9.5", {1, 9, 5}},
    };
    for (const auto& [text, version] : parsed) EXPECT_EQ(parse_git_version(text), version) << text;
    EXPECT_EQ(GitVersion({2, 43, 0}).text(), "2.43.0");

    const std::pair<std::string, std::string> refused[] = {
        {"version 2.39.3", "Unexpected git version format: version 2.39.3"},
        {"git version", "Unexpected git version format: git version"},
        {"git version 2", "Invalid git version format: 2"},
        {"git version x.1.0", "Failed to parse git major version: invalid digit found in string"},
        {"git version 2.y", "Failed to parse git minor version: invalid digit found in string"},
    };
    for (const auto& [text, message] : refused) {
        try {
            parse_git_version(text);
            ADD_FAILURE() << text << " parsed";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::Custom);
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(GitCommands, NetworkErrorsAreTheOnesWorthRetrying) {
    const std::pair<std::string, bool> cases[] = {
        {"fatal: unable to access 'https://example.com/x.git/': Could not resolve host: example.com", true},
        {"fatal: unable to connect to 127.0.0.1:\n127.0.0.1[0: 127.0.0.1]: errno=Connection refused", true},
        {"error: RPC failed; HTTP 502 curl 22 The requested URL returned error: 502", true},
        {"error: RPC failed; curl 18 transfer closed with outstanding read data remaining", true},
        {"error: RPC failed; HTTP 403 curl 22 The requested URL returned error: 403", false},
        {"fatal: early EOF", true},
        {"fatal: the remote end hung up unexpectedly", true},
        {"fatal: remote error: access denied or repository not exported: /x.git", false},
        {"fatal: Remote branch nope not found in upstream origin", false},
    };
    for (const auto& [text, network] : cases) EXPECT_EQ(is_git_network_error(text), network) << text;
}

TEST(GitCommands, LsRemoteRefsAndTheirListing) {
    EXPECT_EQ(ls_remote_ref_patterns("main", "v1"), Args{"refs/heads/main"});
    EXPECT_EQ(ls_remote_ref_patterns(std::nullopt, "v1"), (Args{"refs/tags/v1", "refs/tags/v1^{}"}));
    EXPECT_EQ(ls_remote_ref_patterns(std::nullopt, std::nullopt), Args{"HEAD"});

    const std::map<std::string, std::string> refs = parse_ls_remote_output(
        "aaa\trefs/tags/v1\n bbb \t refs/tags/v1^{} \textra\n\tno-id\nno-ref\t\nccc\trefs/tags/v1\n\n");
    EXPECT_EQ(refs, (std::map<std::string, std::string>{{"refs/tags/v1", "ccc"}, {"refs/tags/v1^{}", "bbb"}}));
}

TEST(GitCommands, ArgumentListsKeepUrlsAfterTheEndOfOptions) {
    const Args safe{"-c", "protocol.ext.allow=never", "-c", "protocol.file.allow=never"};
    const Args line_ends{"-c", "core.autocrlf=false", "-c", "core.eol=lf"};
    auto with = [](Args head, const Args& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    EXPECT_EQ(git_clone_args("-oops", "/tmp/d", "main", "v1"),
              with(with(safe, line_ends), {"clone", "--depth=1", "--quiet", "--branch", "main", "--single-branch", "--no-tags",
                                           "--", "-oops", "/tmp/d"}));
    EXPECT_EQ(git_clone_args("u", "d", std::nullopt, "v1"),
              with(with(safe, line_ends), {"clone", "--depth=1", "--quiet", "--branch", "v1", "--single-branch", "--no-tags", "--", "u", "d"}));
    EXPECT_EQ(git_clone_args("u", "d", std::nullopt, std::nullopt),
              with(with(safe, line_ends), {"clone", "--depth=1", "--quiet", "--single-branch", "--no-tags", "--", "u", "d"}));
    EXPECT_EQ(git_full_clone_args("u", "d"),
              with(with(safe, line_ends), {"clone", "--quiet", "--no-checkout", "--no-tags", "--", "u", "d"}));
    EXPECT_EQ(git_ls_remote_args("-u", {"HEAD"}), with(safe, {"ls-remote", "--", "-u", "HEAD"}));
    EXPECT_EQ(git_checkout_ref_args("dev", true), (Args{"checkout", "refs/heads/dev"}));
    EXPECT_EQ(git_checkout_ref_args("v1", false), (Args{"checkout", "refs/tags/v1"}));
    EXPECT_EQ(git_checkout_detach_args("abc"), with(line_ends, {"checkout", "--quiet", "--detach", "abc"}));
}

}  // namespace
}  // namespace plumewise::core::storage
