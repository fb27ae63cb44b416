#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/core/storage/git_runner.hpp"

namespace plumewise::core::storage {

/// Remembers that a git version check succeeded; set at most once, never cleared.
class GitVersionCell {
public:
    bool checked() const { return checked_.load(std::memory_order_acquire); }
    void set() { checked_.store(true, std::memory_order_release); }

private:
    std::atomic<bool> checked_{false};
};

/// The cell every GitStorage of this process shares unless it is given its own.
GitVersionCell& process_git_version_cell();

/// A folder in the system's temporary folder holding a checkout; removed with everything in it
/// when the handle goes away.
class TempCheckout {
public:
    explicit TempCheckout(std::filesystem::path path) : path_(std::move(path)) {}
    ~TempCheckout();
    TempCheckout(TempCheckout&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    /// Removes the folder held so far and takes over the other's.
    TempCheckout& operator=(TempCheckout&& other) noexcept;
    TempCheckout(const TempCheckout&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// The one place that talks to the git program. It passes no credentials: a remote that needs
/// them gets them from the user's own credential helper or SSH agent. Failures are ServiceError.
class GitStorage {
public:
    explicit GitStorage(GitSettings settings = {}, GitVersionCell& version_cell = process_git_version_cell())
        : settings_(std::move(settings)), version_cell_(version_cell) {}

    const GitSettings& settings() const { return settings_; }

    /// Checks that git 2.0 or later is installed; after one success, at no further cost.
    void check_version() const;
    /// The object id the remote lists for the branch, else the tag (the commit of an annotated
    /// one), else its default branch.
    std::string fetch_commit(std::string_view url, const std::optional<std::string>& branch,
                             const std::optional<std::string>& tag) const;
    /// A shallow clone of the branch, else the tag, else the default branch, checked out in a
    /// new temporary folder. A failed clone leaves no folder behind.
    TempCheckout clone_to_temp(std::string_view url, const std::optional<std::string>& branch,
                               const std::optional<std::string>& tag) const;
    /// Runs the clone `clone_args` (git_clone_args or git_full_clone_args) into the empty folder
    /// `dir`, within the clone limit and the network attempts; each retry starts with `dir`
    /// emptied again, links removed and never followed. Throws GitError::clone_failed.
    void clone_with_retry(std::string_view url, const std::vector<std::string>& clone_args,
                          const std::filesystem::path& dir) const;

private:
    GitSettings settings_;
    GitVersionCell& version_cell_;
};

}  // namespace plumewise::core::storage
