/*
 * Builds the message of a TextgradError from its kind and detail, each known kind opening with a
 * fixed upper-case code. The two kinds about missing cases have fixed sentences and leave the
 * detail out of the message, though the error still stores it.
 */
#include "plumewise/agents/skillopt/config/textgrad_error.hpp"

#include <utility>

namespace plumewise::agents::skillopt::config {
namespace {

std::string display_text(TextgradError::Kind kind, const std::string& detail) {
    using Kind = TextgradError::Kind;
    switch (kind) {
        case Kind::NoSelectionCases:
            return "TEXTGRAD_NO_SELECTION_CASES: EvalSuite has zero cases tagged 'selection'";
        case Kind::NoTrainingCases:
            return "TEXTGRAD_NO_TRAIN_CASES: EvalSuite has zero training cases (tagged 'train' or untagged) \u2014 "
                   "the training loop would never execute and return a silent success";
        case Kind::InvalidConfig: return "TEXTGRAD_INVALID_CONFIG: " + detail;
        case Kind::ResumeStateCorrupt: return "TEXTGRAD_RESUME_STATE_CORRUPT: " + detail;
        case Kind::MaterializeFailed: return "TEXTGRAD_MATERIALIZE_FAILED: " + detail;
        case Kind::Io: return "TEXTGRAD_IO: " + detail;
    }
    return detail;
}

}  // namespace

// The base class is initialised before the members, so the message is built from detail before
// detail is moved from.
TextgradError::TextgradError(Kind kind, std::string detail)
    : std::runtime_error(display_text(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

}  // namespace plumewise::agents::skillopt::config
