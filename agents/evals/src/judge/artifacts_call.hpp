#pragma once

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/judge/judge_run_error.hpp"

namespace plumewise::agents::evals::judge {

/// The result of `call`, a run directory's file it cannot read or write ending the judge run as
/// JudgeRunError Artifacts with the same text.
template <typename Call>
auto artifacts_call(Call call) -> decltype(call()) {
    try {
        return call();
    } catch (const artifacts::ArtifactError& failure) {
        throw JudgeRunError::artifacts(failure.what());
    }
}

}  // namespace plumewise::agents::evals::judge
