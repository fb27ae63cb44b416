/*
 * Loads the saved scorecards named in a request and makes sure they can be compared before they
 * are shown together. read_scorecard_view rejects conflicting options, reads each file, checks
 * benchmark and judge identity across the cards, then returns the cards from oldest to newest. The
 * first failing step throws, so there is no partial result. The benchmark checks have a fixed
 * order, because the second reads hashes whose presence the first establishes.
 */
#include "plumewise/agents/evals/scorecard/scorecard_view.hpp"

#include <algorithm>
#include <utility>

#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::scorecard {

using errors::EvalError;

namespace {

namespace fs = std::filesystem;

// The path travels with its card only so that the checks can name the file in their errors; it is
// dropped when the cards are returned.
struct Entry {
    fs::path path;
    Scorecard card;
};

Scorecard read_card(const fs::path& path) {
    std::string text;
    try {
        text = foundation::files::read_file(path);
    } catch (const fs::filesystem_error& failure) {
        throw EvalError::scorecard_unreadable(path, failure.code().message());
    }
    // Checked before parsing, so that a badly encoded file is reported as unreadable rather than
    // as a file that is not a scorecard.
    if (!foundation::text::is_valid_utf8(text)) {
        throw EvalError::scorecard_unreadable(path, "stream did not contain valid UTF-8");
    }
    try {
        return read_scorecard(text);
    } catch (const foundation::json::JsonReadError& failure) {
        throw EvalError::scorecard_not_a_document(path, kScorecardSchema, failure.what());
    }
}

// Gathers every card without a hash before throwing, so one error names all the files concerned.
void require_benchmark_hashes(const std::vector<Entry>& entries) {
    std::vector<std::string> without;
    for (const Entry& entry : entries) {
        if (!entry.card.benchmark.sha256) without.push_back(foundation::text::display_path(entry.path));
    }
    if (without.empty()) return;
    throw EvalError::scorecards_without_benchmark(without);
}

void require_one_benchmark(const std::vector<Entry>& entries) {
    std::vector<std::string> hashes;
    std::vector<std::string> described;
    for (const Entry& entry : entries) {
        // Dereferenced without a test: require_benchmark_hashes must have run on the same entries.
        const std::string& hash = *entry.card.benchmark.sha256;
        // Only the first file of each hash is described. Three cards with hashes A, A and B give
        // two descriptions, while the error also receives the full count of 3.
        if (std::find(hashes.begin(), hashes.end(), hash) != hashes.end()) continue;
        hashes.push_back(hash);
        const std::string path = foundation::text::is_valid_utf8(entry.path.string()) ? entry.path.string() : "?";
        described.push_back(hash.substr(0, 12) + " (" + path + ")");
    }
    if (hashes.size() < 2) return;
    throw EvalError::scorecards_of_several_benchmarks(entries.size(), described);
}

// Identities are compared per judge name: a suite's two judges are two identities by design.
void require_one_judge_identity(const std::vector<Entry>& entries) {
    std::vector<std::pair<std::string, std::vector<std::string>>> by_name;
    for (const Entry& entry : entries) {
        for (const JudgeEntry& judge : entry.card.judges) {
            auto named = std::find_if(by_name.begin(), by_name.end(), [&](const auto& each) { return each.first == judge.name; });
            // Inserting may move the vector's storage, so the iterator is taken anew from the
            // result. A vector keeps the names in the order they were first seen, which decides
            // which judge is reported first.
            if (named == by_name.end()) named = by_name.insert(by_name.end(), {judge.name, {}});
            std::vector<std::string>& hashes = named->second;
            if (std::find(hashes.begin(), hashes.end(), judge.judge_hash) == hashes.end()) hashes.push_back(judge.judge_hash);
        }
    }
    for (const auto& [name, hashes] : by_name) {
        if (hashes.size() >= 2) throw EvalError::scorecards_of_several_judges(name, hashes);
    }
}

}  // namespace

std::vector<Scorecard> read_scorecard_view(const ScorecardViewRequest& request) {
    // Both option checks come before any file is opened, so wrong usage is reported even if the
    // files are missing.
    if (!request.html) throw EvalError::from_without_html();
    if (request.root_or_metrics) throw EvalError::from_with_root_or_metrics();
    std::vector<Entry> entries;
    for (const fs::path& path : request.from) entries.push_back({path, read_card(path)});
    require_benchmark_hashes(entries);
    require_one_benchmark(entries);
    // The request can waive the judge check, but not the benchmark checks above.
    if (!request.allow_mixed_judges) require_one_judge_identity(entries);
    // Cards with the same generated_at keep the order in which request.from listed them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.card.generated_at < b.card.generated_at; });
    std::vector<Scorecard> cards;
    for (Entry& entry : entries) cards.push_back(std::move(entry.card));
    return cards;
}

}  // namespace plumewise::agents::evals::scorecard
