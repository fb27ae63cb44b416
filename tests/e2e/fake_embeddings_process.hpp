#pragma once

#include <string>
#include <vector>

#include "plumewise/testing/fake_embeddings.hpp"
#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::e2e {

/// The fake embeddings endpoint running as its own program beside the plumewise under test, in
/// hashed mode unless `mode` says otherwise (for example {"--mode", "exact", "--keyword", "pdf"}),
/// recording every request to a log that the test reads back.
class FakeEmbeddingsProcess {
public:
    explicit FakeEmbeddingsProcess(const std::vector<std::string>& mode = {"--mode", "hashed"})
        : program_(arguments(mode), std::nullopt, dir_.path() / "output.log", true), base_url_(program_.ready_line()) {}

    const std::string& base_url() const { return base_url_; }
    std::vector<testing::RecordedEmbeddingRequest> requests() const { return testing::read_recorded_requests(log_file()); }
    std::size_t calls() const { return requests().size(); }

private:
    std::vector<std::string> arguments(const std::vector<std::string>& mode) const {
        std::vector<std::string> argv{testing::built_program("fake_embeddings").string()};
        argv.insert(argv.end(), mode.begin(), mode.end());
        argv.insert(argv.end(), {"--log", log_file().string(), "--ready-fd", "3"});
        return argv;
    }
    std::filesystem::path log_file() const { return dir_.path() / "requests.jsonl"; }

    testing::ScratchDir dir_;
    testing::BackgroundProgram program_;
    std::string base_url_;
};

}  // namespace plumewise::e2e
