/*
 * Turns an artifact failure's kind and detail into one message, and keeps both values beside that
 * text.
 */
#include "plumewise/agents/evals/artifacts/artifact_error.hpp"

namespace plumewise::agents::evals::artifacts {

namespace {

std::string display(ArtifactError::Kind kind, const std::string& detail) {
    switch (kind) {
        case ArtifactError::Kind::Io:
            return "EVAL_ARTIFACTS_CORRUPT: IO error: " + detail;
        case ArtifactError::Kind::Json:
            return "EVAL_ARTIFACTS_CORRUPT: JSON error: " + detail;
        case ArtifactError::Kind::MissingField:
            return "EVAL_ARTIFACTS_CORRUPT: Missing required field: " + detail;
        case ArtifactError::Kind::InvalidCaseId:
            return "EVAL_ARTIFACTS_CORRUPT: case id '" + detail + "' in summary.json is not a plain folder name";
        case ArtifactError::Kind::RunDirExhausted:
            // The message for this kind follows the switch, so control always reaches a return.
            break;
    }
    return "EVAL_RUN_DIR_EXHAUSTED: no free run directory for '" + detail + "' after 999 suffix attempts";
}

}  // namespace

// The base is built before the members, so `display` reads `detail` while it is still whole; only
// then is it moved into `detail_`.
ArtifactError::ArtifactError(Kind kind, std::string detail)
    : errors::EvalFailure(display(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

}  // namespace plumewise::agents::evals::artifacts
