#include "plumewise/agents/evals/run/run_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"

namespace plumewise::agents::evals::run {

using errors::EvalError;

namespace fs = std::filesystem;

namespace {

constexpr int kLastSuffix = 999;

// Fails with EEXIST when the name is taken, whoever took it: the exclusive claim.
int make_folder(const fs::path& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

}  // namespace

std::string run_stamp(core::time::UtcTime start) {
    std::string text = core::time::format_rfc3339(std::chrono::floor<std::chrono::seconds>(start));
    std::replace(text.begin(), text.end(), ':', '-');
    return text;
}

fs::path create_run_folder(const fs::path& output_dir, std::string_view stamp) {
    std::error_code error;
    fs::create_directories(output_dir, error);
    if (error) {
        throw EvalError::output_dir_unmade(output_dir, error.message());
    }
    for (int suffix = 1; suffix <= kLastSuffix; ++suffix) {
        const fs::path folder =
            output_dir / (suffix == 1 ? std::string(stamp) : std::string(stamp) + "-" + std::to_string(suffix));
        const int failure = make_folder(folder);
        if (failure == 0) return folder;
        if (failure != EEXIST) {
            throw artifacts::ArtifactError(artifacts::ArtifactError::Kind::Io,
                                           std::error_code(failure, std::generic_category()).message());
        }
    }
    throw artifacts::ArtifactError(artifacts::ArtifactError::Kind::RunDirExhausted, std::string(stamp));
}

}  // namespace plumewise::agents::evals::run
