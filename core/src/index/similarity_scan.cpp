#include "index/similarity_scan.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

#include "index/row_batch.hpp"
#include "plumewise/core/index/embedding_math.hpp"
#include "plumewise/core/runtime/process_runtime.hpp"

namespace plumewise::core::index {

namespace {

// Big enough that posting a batch costs little beside converting it, small enough that the
// batches in flight stay in the caches.
constexpr std::size_t kBatchRows = 64;
constexpr std::size_t kBatchBytes = 256 * 1024;

using Query = std::shared_ptr<const std::vector<float>>;

// One batch of rows and, once scored, its rows with their scores. Whoever claims it first
// scores it: a worker of the pool, or the reading thread when it needs the batch before any
// worker has taken it, so the scan finishes even when every worker is busy elsewhere.
class ScoredBatch {
public:
    RowBatch rows;

    /// Empties the batch for new rows; nobody can claim it until it is posted.
    void reset() {
        rows.clear();
        scored_.clear();
        failure_ = nullptr;
        done_.store(false, std::memory_order_relaxed);
    }

    /// Hands the filled batch to the worker pool. A worker task of an earlier round may still
    /// be queued; whichever task claims the batch scores its rows of now.
    static void post(const std::shared_ptr<ScoredBatch>& batch, const Query& query) {
        batch->claimed_.store(false, std::memory_order_release);
        runtime::post_to_runtime([batch, query] { batch->score_if_unclaimed(*query); });
    }

    /// The scored rows, scoring them here when no worker has started.
    std::vector<ScoredSkillRow>& wait_scored(const std::vector<float>& query) {
        if (!score_if_unclaimed(query)) {
            while (!done_.load(std::memory_order_acquire)) done_.wait(false, std::memory_order_acquire);
        }
        return scored_;
    }

    /// The failure of the first row that did not convert; its scored rows all come before it.
    const std::exception_ptr& failure() const { return failure_; }

private:
    bool score_if_unclaimed(const std::vector<float>& query) {
        if (claimed_.exchange(true, std::memory_order_acq_rel)) return false;
        try {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                IndexedSkillRow row = convert_row(rows.row(i));
                const float score = cosine_similarity(query, row.embedding);
                scored_.push_back(ScoredSkillRow{std::move(row), score});
            }
        } catch (...) {
            failure_ = std::current_exception();
        }
        done_.store(true, std::memory_order_release);
        done_.notify_one();
        return true;
    }

    std::vector<ScoredSkillRow> scored_;
    std::exception_ptr failure_;
    std::atomic<bool> claimed_{true};
    std::atomic<bool> done_{false};
};

// The best `limit` rows offered in read order, as a stable sort by descending score followed by
// a cut would leave them. Scores must be numbers.
class BestRows {
public:
    explicit BestRows(std::size_t limit) : limit_(limit) {}

    void offer(ScoredSkillRow&& row) {
        const std::size_t index = offered_++;
        if (limit_ == 0) return;
        if (heap_.size() < limit_) {
            heap_.push_back(Entry{std::move(row), index});
            std::push_heap(heap_.begin(), heap_.end(), ranks_before);
        } else if (row.score > heap_.front().row.score) {
            // A later row with an equal score ranks after the worst kept one, so it is not taken.
            std::pop_heap(heap_.begin(), heap_.end(), ranks_before);
            heap_.back() = Entry{std::move(row), index};
            std::push_heap(heap_.begin(), heap_.end(), ranks_before);
        }
    }

    std::vector<ScoredSkillRow> take() {
        std::sort_heap(heap_.begin(), heap_.end(), ranks_before);
        std::vector<ScoredSkillRow> best;
        best.reserve(heap_.size());
        for (Entry& entry : heap_) best.push_back(std::move(entry.row));
        return best;
    }

private:
    struct Entry {
        ScoredSkillRow row;
        std::size_t index;
    };

    // The heap's front is the kept row that ranks last.
    static bool ranks_before(const Entry& a, const Entry& b) {
        return a.row.score > b.row.score || (a.row.score == b.row.score && a.index < b.index);
    }

    std::size_t limit_;
    std::size_t offered_ = 0;
    std::vector<Entry> heap_;
};

}  // namespace

std::optional<std::vector<ScoredSkillRow>> scan_similar(const SqliteStatement& statement,
                                                        const std::function<bool()>& next_row,
                                                        std::span<const float> query, std::size_t limit) {
    runtime::start_process_runtime();
    const std::size_t in_flight = 2 * std::max<std::size_t>(1, runtime::runtime_worker_count());
    const Query shared_query = std::make_shared<const std::vector<float>>(query.begin(), query.end());

    std::deque<std::shared_ptr<ScoredBatch>> pending;  // posted, in read order
    std::vector<std::shared_ptr<ScoredBatch>> spare;
    BestRows best(limit);
    bool numbers_only = true;

    const auto take_oldest = [&] {
        std::shared_ptr<ScoredBatch> batch = std::move(pending.front());
        pending.pop_front();
        for (ScoredSkillRow& row : batch->wait_scored(*shared_query)) {
            if (std::isnan(row.score)) numbers_only = false;
            if (numbers_only) best.offer(std::move(row));
        }
        if (batch->failure()) std::rethrow_exception(batch->failure());
        spare.push_back(std::move(batch));
    };

    std::exception_ptr step_failure;
    bool more = next_row();
    while (more) {
        if (pending.size() == in_flight) take_oldest();
        std::shared_ptr<ScoredBatch> batch;
        if (spare.empty()) {
            batch = std::make_shared<ScoredBatch>();
        } else {
            batch = std::move(spare.back());
            spare.pop_back();
            batch->reset();
        }
        while (more && batch->rows.size() < kBatchRows && batch->rows.bytes() < kBatchBytes) {
            batch->rows.add(statement);
            try {
                more = next_row();
            } catch (...) {
                step_failure = std::current_exception();
                more = false;
            }
        }
        ScoredBatch::post(batch, shared_query);
        pending.push_back(std::move(batch));
    }
    while (!pending.empty()) take_oldest();
    if (step_failure) std::rethrow_exception(step_failure);
    if (!numbers_only) return std::nullopt;
    return best.take();
}

}  // namespace plumewise::core::index
