#include "project_apply/staging_pipeline.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "plumewise/core/runtime/parallel_indices.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"
#include "project_apply/applied_lock.hpp"

namespace plumewise::core::project_apply {

StagingPipeline::StagingPipeline(const std::vector<resolution::SelectedSkill*>& order, const std::vector<std::string>& kept,
                                 service::PlumewiseService& service, const std::filesystem::path& project_root)
    : order_(order),
      kept_(kept),
      service_(service),
      canonical_root_(manifest::canonicalize_lenient(project_root)),
      items_(order.size()),
      ready_(order.size(), false) {
    if (order.empty()) return;
    // A thread of its own, not the pool's: a forked child has no pool threads to hand work to.
    try {
        stager_ = std::thread(foundation::process::within_this_run([this] { stage_all(); }));
    } catch (const std::system_error&) {
        stage_all();  // staged here before the first commit, as without a thread
    }
}

StagingPipeline::~StagingPipeline() {
    if (stager_.joinable()) stager_.join();
}

StagedItem& StagingPipeline::wait_for(std::size_t index) {
    std::unique_lock lock(mutex_);
    awaited_ = index;
    staged_.wait(lock, [&] { return ready_[index]; });
    return items_[index];
}

void StagingPipeline::stage_all() {
    runtime::run_indices_in_parallel(order_.size(), runtime::parallel_helper_count(), [this](std::size_t index) {
        resolution::SelectedSkill& item = *order_[index];
        StagedItem& staged = items_[index];
        try {
            foundation::process::stop_if_run_cancelled();
            staged.entry = placed_lock_entry(item, canonical_root_, canonicalize_);
            if (!std::binary_search(kept_.begin(), kept_.end(), item.skill_id())) {
                staged.staged.emplace(
                    placement::stage_installed_skill({std::move(item.installed), service_, /*replace_registered=*/true}));
            }
        } catch (...) {
            staged.failure = std::current_exception();
        }
        bool awaited = false;
        {
            const std::lock_guard lock(mutex_);
            ready_[index] = true;
            awaited = awaited_ == index;
        }
        // Only the item the committer waits for wakes it: most are staged before their turn.
        if (awaited) staged_.notify_one();
    });
}

}  // namespace plumewise::core::project_apply
