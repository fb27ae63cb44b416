/*
 * Asks git which commit a project stands on and whether its working tree has changes. The answer
 * is all or nothing: if either command fails, or the commit id is not a full one, there is no
 * revision.
 */
#include "plumewise/agents/evals/artifacts/skill_revision.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/storage/git_runner.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::artifacts {

namespace {

// Applies to each git command, so skill_revision can wait for up to two of these.
constexpr std::chrono::seconds kGitLimit{10};

bool is_full_revision(std::string_view text) {
    // The cast matters: isxdigit is undefined for a negative char other than EOF.
    return text.size() == 40 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<std::string> git_output(const std::filesystem::path& folder, std::string_view first,
                                      std::string_view second) {
    try {
        const core::storage::GitOutput output = core::storage::run_git(
            {}, {"-C", folder.string(), std::string(first), std::string(second)}, std::nullopt, kGitLimit);
        if (!output.success()) return std::nullopt;
        return output.stdout_text;
    } catch (const core::ServiceError&) {
        return std::nullopt;  // git is missing or ran too long
    }
}

std::optional<SkillRevision> skill_revision(const std::filesystem::path& project_root) {
    const auto head = git_output(project_root, "rev-parse", "HEAD");
    if (!head) return std::nullopt;
    // rev-parse ends its output with a newline, which would make the text 41 characters long and
    // fail the length test.
    const std::string_view sha = foundation::text::trim_unicode_white_space(*head);
    if (!is_full_revision(sha)) return std::nullopt;
    const auto status = git_output(project_root, "status", "--porcelain");
    if (!status) return std::nullopt;
    // Porcelain status prints nothing for an unchanged tree, so any remaining text means changes.
    // By git's default, untracked files count too.
    return SkillRevision{std::string(sha), !foundation::text::trim_unicode_white_space(*status).empty()};
}

}  // namespace plumewise::agents::evals::artifacts
