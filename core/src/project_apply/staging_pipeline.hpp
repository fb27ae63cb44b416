#pragma once

// The items of an apply staged beside their destinations on a thread of their own while the
// calling thread commits them one by one, each as soon as its own staging is done.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/placement/place_skill.hpp"
#include "plumewise/core/manifest/portable_paths.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// One item made ready for its swap: its lock entry and its staged content, or how that failed.
/// A kept item has no staged content: its installed folder stays.
struct StagedItem {
    std::optional<lock::ProjectLockedSkillEntry> entry;
    std::optional<placement::StagedSkill> staged;
    std::exception_ptr failure;
};

/// The staging only reads the fetched folders and writes staging folders of its own, so it goes on
/// beside the commits, which are what a placement changes. Every staging has ended when the
/// pipeline does, so that an undo after a failed commit meets no staging still writing.
class StagingPipeline {
public:
    /// Starts staging `order` (which must outlive the pipeline), in that order; the ids in `kept`
    /// (sorted, and outliving it too) get their lock entries only.
    StagingPipeline(const std::vector<resolution::SelectedSkill*>& order, const std::vector<std::string>& kept,
                    service::PlumewiseService& service, const std::filesystem::path& project_root);
    StagingPipeline(const StagingPipeline&) = delete;
    StagingPipeline& operator=(const StagingPipeline&) = delete;
    ~StagingPipeline();

    std::size_t size() const { return items_.size(); }
    /// The item at `index` once its staging has ended.
    StagedItem& wait_for(std::size_t index);

private:
    void stage_all();

    const std::vector<resolution::SelectedSkill*>& order_;
    const std::vector<std::string>& kept_;
    service::PlumewiseService& service_;
    std::filesystem::path canonical_root_;
    manifest::LenientCanonicalizer canonicalize_;
    std::vector<StagedItem> items_;
    std::vector<bool> ready_;
    std::size_t awaited_ = 0;  ///< the item the committer waits for, or last waited for
    std::mutex mutex_;
    std::condition_variable staged_;
    std::thread stager_;
};

}  // namespace plumewise::core::project_apply
