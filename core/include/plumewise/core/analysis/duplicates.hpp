#pragma once

// Pairs of indexed skills so alike that one may be a copy of the other, graded by severity.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::analysis {

/// The least severity a reported duplicate pair must reach.
enum class SeverityFilter { All, Medium, High, Critical };

enum class DuplicateSeverity { Critical, High, Medium };

/// The floors of the severities: the 32-bit floats nearest to 0.98, 0.93 and 0.88.
inline constexpr float kCriticalFloor = 0.98F;
inline constexpr float kHighFloor = 0.93F;
inline constexpr float kMediumFloor = 0.88F;

/// The similarity a filter asks for: 0 for all, the threshold itself for medium.
float severity_floor(SeverityFilter filter, float threshold);

/// The larger of the two; when one of them is not a number, the other.
float effective_floor(float threshold, float floor);

/// Critical from 0.98, high from 0.93, medium from 0.88; none below (or not a number).
std::optional<DuplicateSeverity> duplicate_severity(float similarity);

/// "critical", "high" or "medium".
std::string severity_word(DuplicateSeverity severity);

/// A reported pair as positions in the rows: `first` is the side with the smaller id.
struct DuplicateCandidate {
    std::size_t first = 0;
    std::size_t second = 0;
    float similarity = 0;
    DuplicateSeverity severity = DuplicateSeverity::Medium;
};

/// Every pair of rows (i before j, i outer) that reaches `floor` and has a severity, in that
/// order. Each pair is scored once.
std::vector<DuplicateCandidate> find_duplicate_candidates(const std::vector<index::IndexedSkillRow>& rows,
                                                          float floor);

/// The last modification of the folder; none when it cannot be read.
std::optional<time::UtcTime> folder_modified_at(const std::filesystem::path& folder);

/// One side of a pair as the suggestion sees it.
struct DuplicateSide {
    const std::string& id;
    std::optional<time::UtcTime> modified_at;
};

/// "Keep {newer} (modified N days ago), review {older} (modified M days ago)" when both times
/// are known and more than 60 whole seconds apart, else "Review both — similar modification time".
std::string duplicate_suggestion(const DuplicateSide& a, const DuplicateSide& b, time::UtcTime now);

}  // namespace plumewise::core::analysis
