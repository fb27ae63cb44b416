/*
 * Finds pairs of indexed skills whose embeddings are similar, grades them and words advice on
 * which one to keep. A severity filter and a threshold reduce to a single similarity floor; the
 * pair search applies that floor first and the fixed severity bands second. The advice rests on
 * modification times alone, with the current time passed in by the caller. Nothing here keeps
 * state, and only the folder time lookup touches the file system.
 */
#include "plumewise/core/analysis/duplicates.hpp"

#include <cmath>
#include <system_error>

#include "plumewise/core/index/embedding_math.hpp"

namespace plumewise::core::analysis {

namespace {

using Seconds = std::chrono::seconds;

// Whole days from `then` to `now`, truncated; 0 for a time in the future.
long long age_in_days(time::UtcTime then, time::UtcTime now) {
    if (then > now) return 0;
    return std::chrono::duration_cast<std::chrono::days>(now - then).count();
}

// Both sides must have a modification time, as they are dereferenced unchecked;
// `duplicate_suggestion` tests this first.
std::string kept_and_reviewed(const DuplicateSide& newer, const DuplicateSide& older, time::UtcTime now) {
    return "Keep " + newer.id + " (modified " + std::to_string(age_in_days(*newer.modified_at, now)) +
           " days ago), review " + older.id + " (modified " + std::to_string(age_in_days(*older.modified_at, now)) +
           " days ago)";
}

}  // namespace

float severity_floor(SeverityFilter filter, float threshold) {
    switch (filter) {
        case SeverityFilter::Medium: return threshold;
        case SeverityFilter::High: return kHighFloor;
        case SeverityFilter::Critical: return kCriticalFloor;
        case SeverityFilter::All: break;
    }
    return 0.0F;
}

// The stricter of the two limits, where one that is not a number gives way to the other: 0.8 and
// 0.0 give 0.8.
float effective_floor(float threshold, float floor) {
    if (std::isnan(floor)) return threshold;
    if (std::isnan(threshold)) return floor;
    return threshold > floor ? threshold : floor;
}

// Bands are tested from the strictest down, as the first match wins. A similarity that is not a
// number fails every test and gets no severity.
std::optional<DuplicateSeverity> duplicate_severity(float similarity) {
    if (similarity >= kCriticalFloor) return DuplicateSeverity::Critical;
    if (similarity >= kHighFloor) return DuplicateSeverity::High;
    if (similarity >= kMediumFloor) return DuplicateSeverity::Medium;
    return std::nullopt;
}

std::string severity_word(DuplicateSeverity severity) {
    switch (severity) {
        case DuplicateSeverity::Critical: return "critical";
        case DuplicateSeverity::High: return "high";
        case DuplicateSeverity::Medium: break;
    }
    return "medium";
}

std::vector<DuplicateCandidate> find_duplicate_candidates(const std::vector<index::IndexedSkillRow>& rows,
                                                          float floor) {
    std::vector<DuplicateCandidate> candidates;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const float similarity = index::cosine_similarity(rows[i].embedding, rows[j].embedding);
            // A similarity equal to the floor is kept.
            if (floor > similarity) continue;
            const std::optional<DuplicateSeverity> severity = duplicate_severity(similarity);
            // Pairs under the medium band are dropped even when the floor is lower, such as 0.
            if (!severity) continue;
            // The smaller id goes first, so a pair reads the same whatever the row order; both
            // fields hold row positions.
            const bool swapped = rows[j].id < rows[i].id;
            candidates.push_back({.first = swapped ? j : i,
                                  .second = swapped ? i : j,
                                  .similarity = similarity,
                                  .severity = *severity});
        }
    }
    return candidates;
}

// The time is that of the folder entry itself, not of the files in it. The `error_code` overload
// turns a failed lookup into an empty result instead of an exception.
std::optional<time::UtcTime> folder_modified_at(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(folder, error);
    if (error) return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(written));
}

std::string duplicate_suggestion(const DuplicateSide& a, const DuplicateSide& b, time::UtcTime now) {
    if (a.modified_at && b.modified_at) {
        const time::UtcTime first = *a.modified_at;
        const time::UtcTime second = *b.modified_at;
        const Seconds apart = std::chrono::duration_cast<Seconds>(first > second ? first - second : second - first);
        // The gap was truncated to whole seconds, so 60.9 seconds still counts as similar and 61
        // names the newer side as the one to keep. A missing time on either side also ends in the
        // neutral text below.
        if (apart.count() > 60) return first > second ? kept_and_reviewed(a, b, now) : kept_and_reviewed(b, a, now);
    }
    return "Review both \u2014 similar modification time";
}

}  // namespace plumewise::core::analysis
