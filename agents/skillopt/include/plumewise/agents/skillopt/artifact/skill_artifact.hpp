#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plumewise::agents::skillopt::artifact {

/// Writes `text` as `SKILL.md` in root/<the agent's skills folder>/<skill_name>/, replacing that
/// folder whole, and returns the file's path. The name comes from a configuration file and names a
/// folder that is removed, so only one plain segment (letters, digits, "-", "_") is taken; it is
/// refused, like an unknown key or an agent without a skills folder, before anything is touched.
/// Throws config::TextgradError MaterializeFailed "deploy_skill failed: <why>", the reason being
/// "Agent not found: <key>", "Agent '<key>' does not support 'skill'", "Filesystem error: <error>"
/// or "invalid skill name <quoted name>"; after a file-system failure what was already done stays.
std::filesystem::path deploy_skill(std::string_view agent_key, const std::filesystem::path& root,
                                   std::string_view skill_name, std::string_view text);

/// The document under optimisation as the trainer sees it.
class Artifact {
public:
    virtual ~Artifact() = default;

    virtual const std::string& text() const = 0;
    /// Stores `text` as it is, markers or not: a candidate, or the text put back.
    virtual void set_text(std::string text) = 0;
    /// Writes the current text where the target agent looks for its skills inside `folder`.
    /// Throws config::TextgradError MaterializeFailed.
    virtual void materialize(const std::filesystem::path& folder) const = 0;
    virtual const std::string& name() const = 0;
    /// The folder whose files, but its SKILL.md, ship with every text; none: the text alone.
    virtual std::optional<std::filesystem::path> other_files() const { return std::nullopt; }
};

/// A skill document for one target agent.
class SkillArtifact final : public Artifact {
public:
    /// The text gains an empty protected region when it has no BEGIN marker; nothing is written.
    SkillArtifact(std::string_view text, std::string name, std::string agent);

    const std::string& text() const override { return text_; }
    void set_text(std::string text) override { text_ = std::move(text); }
    void materialize(const std::filesystem::path& folder) const override;
    const std::string& name() const override { return name_; }
    std::optional<std::filesystem::path> other_files() const override { return other_files_; }
    void set_other_files(std::filesystem::path folder) { other_files_ = std::move(folder); }

private:
    std::string text_;
    std::string name_;
    std::string agent_;
    std::optional<std::filesystem::path> other_files_;
};

/// Throws config::SkilloptError SKILLOPT_EMPTY_CHECKS when the run has no check: every case would
/// score a vacuous 1.0 and the gate could never accept.
void ensure_checks_non_empty(std::size_t check_count);

}  // namespace plumewise::agents::skillopt::artifact
