#pragma once

#include <stdexcept>
#include <string>

namespace plumewise::agents::skillopt::config {

/// A failure of the trainer; `what()` is the display text with its TEXTGRAD_ code.
class TextgradError : public std::runtime_error {
public:
    enum class Kind {
        NoSelectionCases,    ///< "TEXTGRAD_NO_SELECTION_CASES: EvalSuite has zero cases tagged 'selection'"
        NoTrainingCases,     ///< "TEXTGRAD_NO_TRAIN_CASES: EvalSuite has zero training cases ..."
        InvalidConfig,       ///< "TEXTGRAD_INVALID_CONFIG: {detail}"
        ResumeStateCorrupt,  ///< "TEXTGRAD_RESUME_STATE_CORRUPT: {detail}"
        MaterializeFailed,   ///< "TEXTGRAD_MATERIALIZE_FAILED: {detail}"
        Io,                  ///< "TEXTGRAD_IO: {detail}"
    };

    /// `detail` is the carried message; the two kinds that carry none ignore it.
    explicit TextgradError(Kind kind, std::string detail = {});

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

}  // namespace plumewise::agents::skillopt::config
