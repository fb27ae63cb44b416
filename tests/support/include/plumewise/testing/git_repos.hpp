#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

/// Fills one bare repository through a working repository of its own; every change is pushed
/// to the bare repository at once. Made by GitRepos::create.
class GitRepo {
public:
    GitRepo(std::string name, std::filesystem::path bare, std::filesystem::path work, const Environment& environment);

    const std::string& name() const { return name_; }
    const std::filesystem::path& bare_path() const { return bare_; }

    /// Writes the files (relative path → content) and commits them on the current branch;
    /// returns the commit id.
    std::string commit(const std::map<std::string, std::string>& files, const std::string& message = "change");
    /// Commits a symbolic link at `path` (relative) that points at `target`; returns the commit id.
    std::string commit_link(const std::string& path, const std::filesystem::path& target);
    /// Creates the branch at the current commit and switches to it.
    void branch(const std::string& name);
    void switch_to(const std::string& branch);
    /// A lightweight tag at the current commit.
    void tag(const std::string& name);
    /// An annotated tag at the current commit; returns the id of the tag object (not the commit's).
    std::string annotated_tag(const std::string& name, const std::string& message = "release");
    /// The object id the bare repository holds for a ref ("main", "refs/tags/v1", "v1^{}").
    std::string rev(const std::string& ref) const;
    /// Marks the repository for a GitDaemon that exports only marked ones, or unmarks it.
    void set_exported(bool exported);

private:
    std::string git(const std::vector<std::string>& args, const std::filesystem::path& where) const;
    void publish();

    std::string name_;
    std::filesystem::path bare_;
    std::filesystem::path work_;
    const Environment& environment_;
};

/// Bare repositories "<name>.git", built with the real git program in one scratch folder: the
/// folder a GitDaemon serves. git runs here without user or system configuration, with a fixed
/// author and date.
class GitRepos {
public:
    GitRepos();
    GitRepos(const GitRepos&) = delete;
    GitRepos& operator=(const GitRepos&) = delete;

    const std::filesystem::path& root() const { return root_; }
    /// A new empty repository whose default branch is main.
    GitRepo& create(const std::string& name);
    /// The environment the repositories are built in.
    const Environment& environment() const { return environment_; }

private:
    ScratchDir dir_;
    std::filesystem::path root_;
    Environment environment_;
    std::vector<std::unique_ptr<GitRepo>> repos_;
};

/// `git daemon` on 127.0.0.1 at a free port, serving the repositories of a GitRepos read-only:
/// all of them, or only those marked with GitRepo::set_exported. It is stopped by its pid when
/// the object goes away.
class GitDaemon {
public:
    enum class Exports { All, Marked };

    explicit GitDaemon(const GitRepos& repos, Exports exports = Exports::All);

    int port() const { return port_; }
    /// "git://127.0.0.1:{port}/{name}.git"
    std::string url(const std::string& repo_name) const;

private:
    ScratchDir log_dir_;
    int port_ = -1;
    std::unique_ptr<BackgroundProgram> daemon_;
};

}  // namespace plumewise::testing
