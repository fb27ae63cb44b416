#include "index/similarity_scan.hpp"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include "index/embedding_json.hpp"
#include "index/row_conversion.hpp"
#include "index/rowid_ranges.hpp"
#include "plumewise/core/index/embedding_math.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/runtime/process_runtime.hpp"

namespace plumewise::core::index {

namespace {

// Enough ranges per worker that a range slowed by a busy core does not hold the scan up.
constexpr std::uint64_t kRangesPerWorker = 4;

template <typename Step>
auto under(const char* message, Step step) {
    try {
        return step();
    } catch (const SqliteError& error) {
        throw ServiceError::custom(std::string(message) + error.what());
    }
}

// Each page is read once, so a page cache only costs fresh memory: a few pages suffice. A
// connection that refuses the setting scans all the same.
void use_small_cache(SqliteConnection& connection) {
    try {
        connection.execute("PRAGMA cache_size = -64");
    } catch (const SqliteError&) {
    }
}

// Where a row stands in read order: its range, then its place in the range.
struct Order {
    std::size_t range = 0;
    std::size_t position = 0;
    friend bool operator<(const Order& a, const Order& b) {
        return std::tie(a.range, a.position) < std::tie(b.range, b.position);
    }
};

struct Candidate {
    ScoredSkillRow row;
    Order order;
};

// The best `limit` rows offered, as a stable sort of all rows in read order by descending score
// followed by a cut would leave them, whatever order they are offered in. Scores must be numbers.
class BestRows {
public:
    explicit BestRows(std::size_t limit) : limit_(limit) {}

    /// Whether a row of this score and place would be kept; only such rows are converted.
    bool would_take(float score, Order order) const {
        if (heap_.size() < limit_) return true;
        return limit_ > 0 && ranks_before(score, order, heap_.front());
    }

    /// Keeps `candidate`, which would_take accepted, in place of the kept row that ranks last.
    void offer(Candidate&& candidate) {
        if (heap_.size() == limit_) {
            std::pop_heap(heap_.begin(), heap_.end(), ranks_first);
            heap_.pop_back();
        }
        heap_.push_back(std::move(candidate));
        std::push_heap(heap_.begin(), heap_.end(), ranks_first);
    }

    std::vector<Candidate> release() && { return std::move(heap_); }

    std::vector<ScoredSkillRow> take() && {
        std::sort_heap(heap_.begin(), heap_.end(), ranks_first);
        std::vector<ScoredSkillRow> best;
        best.reserve(heap_.size());
        for (Candidate& candidate : heap_) best.push_back(std::move(candidate.row));
        return best;
    }

private:
    static bool ranks_before(float score, Order order, const Candidate& other) {
        return score > other.row.score || (score == other.row.score && order < other.order);
    }
    // The heap's front is the kept row that ranks last.
    static bool ranks_first(const Candidate& a, const Candidate& b) { return ranks_before(a.row.score, a.order, b); }

    std::size_t limit_;
    std::vector<Candidate> heap_;
};

// The row's score, each column checked as convert_row checks it but without keeping anything.
// A row that does not pass is converted whole, which throws the failure of its first bad column.
float score_row(const RowColumns& columns, std::span<const float> query) {
    try {
        columns.text(0);
        columns.text(1);
        if (nlohmann::json::accept(columns.text(2))) {
            const float score = embedding_json_similarity(columns.text(3), query);
            columns.text(4);
            time::parse_rfc3339(columns.text(5));
            return score;
        }
    } catch (const std::exception&) {
    }
    return cosine_similarity(query, convert_row(columns).embedding);
}

// A read transaction, so that every range's statement reads the same state of the table.
class ReadTransaction {
public:
    explicit ReadTransaction(SqliteConnection& connection) : connection_(connection) {
        under("Failed to query skills: ", [&] { connection_.execute("BEGIN"); });
    }
    ~ReadTransaction() {
        try {
            connection_.execute("COMMIT");
        } catch (const SqliteError&) {
            // Nothing was written; closing the connection ends the transaction all the same.
        }
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    SqliteConnection& connection_;
};

// The runtime's workers that may help; none when the system gives the runtime no thread, and
// the calling thread then scans every range itself.
std::size_t scan_workers() {
    try {
        runtime::start_process_runtime();
    } catch (const std::system_error&) {
        return 0;
    }
    return runtime::runtime_worker_count();
}

std::vector<RowidRange> table_ranges(SqliteConnection& connection, std::size_t workers) {
    return under("Failed to query skills: ", [&]() -> std::vector<RowidRange> {
        SqliteStatement bounds = connection.prepare("SELECT min(rowid), max(rowid) FROM skills");
        bounds.step();
        const std::optional<std::int64_t> first = bounds.column_integer(0);
        const std::optional<std::int64_t> last = bounds.column_integer(1);
        if (!first || !last) return {};
        return cut_rowid_ranges(*first, *last, kRangesPerWorker * std::max<std::size_t>(1, workers));
    });
}

// The ranges and what became of each. Shared with the worker tasks, which may start after the
// scan is over: they then find no range left and open nothing.
class Scan {
public:
    Scan(SqliteConnection& connection, std::string select_range, std::span<const float> query, std::size_t limit,
         std::vector<RowidRange> ranges)
        : connection_(connection), file_(connection.file()), select_range_(std::move(select_range)),
          query_(query.begin(), query.end()), limit_(limit), ranges_(std::move(ranges)), results_(ranges_.size()) {
        // Giving a range back never allocates, so a worker short of memory can always do it.
        given_back_.reserve(ranges_.size());
    }

    std::size_t range_count() const { return ranges_.size(); }

    /// A worker: scans unclaimed ranges on a connection of its own. A range it cannot start
    /// (a writer waiting to commit refuses new readers) goes back to the calling thread, which
    /// reads it inside the transaction it holds open, and the worker stops.
    void work_on_own_connection() {
        std::optional<SqliteConnection> own;
        for (std::size_t index = claim(); index < ranges_.size(); index = claim()) {
            if (!scan_range(index, own)) {
                give_back(index);
                return;
            }
            finished();
        }
    }

    /// The calling thread: scans unclaimed and given-back ranges on the scan's connection until
    /// every range is scanned, then gives the outcome in read order.
    std::optional<std::vector<ScoredSkillRow>> outcome() {
        for (;;) {
            const std::uint64_t seen = events_.load();
            std::optional<std::size_t> index = take_given_back();
            if (!index && next_.load() < ranges_.size()) {
                if (const std::size_t claimed = claim(); claimed < ranges_.size()) index = claimed;
            }
            if (index) {
                scan_range_on(*index, connection_);
                finished();
            } else if (finished_.load() == ranges_.size()) {
                break;
            } else {
                events_.wait(seen);
            }
        }
        return merged();
    }

private:
    struct Result {
        std::vector<Candidate> best;
        std::exception_ptr failure;
        bool numbers_only = true;
    };

    std::size_t claim() { return next_.fetch_add(1); }

    void finished() {
        finished_.fetch_add(1);
        signal();
    }

    void give_back(std::size_t index) {
        {
            const std::lock_guard lock(given_back_mutex_);
            given_back_.push_back(index);
        }
        signal();
    }

    std::optional<std::size_t> take_given_back() {
        const std::lock_guard lock(given_back_mutex_);
        if (given_back_.empty()) return std::nullopt;
        const std::size_t index = given_back_.back();
        given_back_.pop_back();
        return index;
    }

    void signal() {
        events_.fetch_add(1);
        events_.notify_all();
    }

    // False when the range could not be started on the worker's connection; nothing of it counts then.
    bool scan_range(std::size_t index, std::optional<SqliteConnection>& own) {
        try {
            if (!own) {
                own.emplace(file_, std::chrono::milliseconds(0), SqliteConnection::Access::ReadOnly);
                use_small_cache(*own);
                own->execute("BEGIN");
            }
            SqliteStatement statement = own->prepare(select_range_.c_str());
            bind(statement, index);
            if (!statement.step()) return true;
            scan_rows(index, statement);
            return true;
        } catch (const std::exception&) {
            // A connection the system gave no memory for fails the same way as one refused.
            return false;
        }
    }

    void scan_range_on(std::size_t index, SqliteConnection& connection) {
        try {
            SqliteStatement statement =
                under("Failed to prepare query: ", [&] { return connection.prepare(select_range_.c_str()); });
            under("Failed to query skills: ", [&] { bind(statement, index); });
            if (under("Failed to parse skill: ", [&] { return statement.step(); })) scan_rows(index, statement);
        } catch (...) {
            fail(index);
        }
    }

    void bind(SqliteStatement& statement, std::size_t index) const {
        statement.bind_integer(1, ranges_[index].first);
        statement.bind_integer(2, ranges_[index].last);
    }

    // Scores the rows from the statement's current one on; a failure is the range's outcome.
    void scan_rows(std::size_t index, SqliteStatement& statement) {
        // A failure in an earlier range is thrown whatever the later ones hold.
        if (index > first_failure_.load()) return;
        Result& result = results_[index];
        try {
            const StatementRow columns(statement);
            BestRows best(limit_);
            Order order{index, 0};
            do {
                const float score = score_row(columns, query_);
                if (std::isnan(score)) result.numbers_only = false;
                if (result.numbers_only && best.would_take(score, order)) {
                    best.offer(Candidate{ScoredSkillRow{convert_row(columns), score}, order});
                }
                ++order.position;
            } while (under("Failed to parse skill: ", [&] { return statement.step(); }));
            result.best = std::move(best).release();
        } catch (...) {
            fail(index);
        }
    }

    void fail(std::size_t index) {
        results_[index].failure = std::current_exception();
        for (std::size_t seen = first_failure_.load(); index < seen;) {
            if (first_failure_.compare_exchange_weak(seen, index)) break;
        }
    }

    std::optional<std::vector<ScoredSkillRow>> merged() {
        for (const Result& result : results_) {
            if (result.failure) std::rethrow_exception(result.failure);
        }
        if (std::ranges::any_of(results_, [](const Result& result) { return !result.numbers_only; })) return std::nullopt;
        BestRows best(limit_);
        for (Result& result : results_) {
            for (Candidate& candidate : result.best) {
                if (best.would_take(candidate.row.score, candidate.order)) best.offer(std::move(candidate));
            }
        }
        return std::move(best).take();
    }

    SqliteConnection& connection_;
    const std::filesystem::path file_;
    const std::string select_range_;
    const std::vector<float> query_;
    const std::size_t limit_;
    const std::vector<RowidRange> ranges_;
    std::vector<Result> results_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> finished_{0};
    std::atomic<std::uint64_t> events_{0};
    std::atomic<std::size_t> first_failure_{std::numeric_limits<std::size_t>::max()};
    std::mutex given_back_mutex_;
    std::vector<std::size_t> given_back_;
};

}  // namespace

std::optional<std::vector<ScoredSkillRow>> scan_similar(SqliteConnection& connection, const char* select_all,
                                                        std::span<const float> query, std::size_t limit) {
    use_small_cache(connection);
    const ReadTransaction transaction(connection);
    const std::size_t workers = scan_workers();
    std::vector<RowidRange> ranges = table_ranges(connection, workers);
    if (ranges.empty()) return std::vector<ScoredSkillRow>{};
    // The transaction now holds the file's shared lock, so no writer can commit until the scan
    // ends: every worker's connection reads the same rows as this one.
    const auto scan = std::make_shared<Scan>(connection, std::string(select_all) + " WHERE rowid BETWEEN ?1 AND ?2",
                                             query, limit, std::move(ranges));
    const std::size_t helpers = std::min(workers, scan->range_count() - 1);
    for (std::size_t i = 0; i < helpers; ++i) runtime::post_to_runtime([scan] { scan->work_on_own_connection(); });
    // The calling thread scans too, so the scan ends even when every worker is busy elsewhere.
    return scan->outcome();
}

}  // namespace plumewise::core::index
