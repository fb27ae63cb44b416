#pragma once

// A stand-in for an OpenAI-compatible embeddings endpoint on 127.0.0.1, answering
// POST /v1/embeddings with deterministic vectors. It records every request and can be scripted
// to fail, per server or by a marker in the input text.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/testing/http_server.hpp"

namespace plumewise::testing {

/// How the fake turns a text into a vector.
enum class EmbeddingMode {
    /// One component per keyword plus one for "none": the first keyword (in list order) that
    /// the lower-cased text contains gets 1, all others 0, so cosines are exactly 1 or 0.
    Exact,
    /// The lower-cased words (runs of letters and digits) counted into 64 buckets by a fixed
    /// hash, so texts that share words score high.
    Hashed,
};

/// The ways a scripted answer fails.
enum class EmbeddingFailure {
    Unauthorized,  ///< 401 with a JSON error body (kUnauthorizedBody)
    EmptyData,     ///< 200 with `data: []`
    MissingData,   ///< 200 without `data`
    TwoElements,   ///< 200 with two elements in `data`, the second a vector of its own
    Infinite,      ///< 200 whose vector holds 1e39, which no 32-bit float can carry
    CloseConnection,  ///< the connection closes in the middle of the answer
    Stall,            ///< no answer at all until the fake stops
};

/// An input that holds "fake-fail:{word}" fails that way: unauthorized, empty-data,
/// missing-data, two-elements, infinite, close-connection or stall.
std::string failure_marker(EmbeddingFailure failure);
std::optional<EmbeddingFailure> failure_from_word(std::string_view word);

inline constexpr std::string_view kUnauthorizedBody =
    R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})";

/// The vectors the fake serves.
std::vector<float> exact_embedding(std::string_view text, const std::vector<std::string>& keywords);
std::vector<float> hashed_embedding(std::string_view text);

/// One request as the fake received it.
struct RecordedEmbeddingRequest {
    std::string method;
    std::string path;
    std::string authorization;
    std::string content_type;
    std::string body;

    friend bool operator==(const RecordedEmbeddingRequest&, const RecordedEmbeddingRequest&) = default;
};

/// The requests a fake wrote to its log file (record_to), in order; none when there is no file.
std::vector<RecordedEmbeddingRequest> read_recorded_requests(const std::filesystem::path& log_file);

class FakeEmbeddings {
public:
    explicit FakeEmbeddings(EmbeddingMode mode = EmbeddingMode::Exact, std::vector<std::string> keywords = {});

    /// "http://127.0.0.1:{port}/v1", the value of `openai_base_url`.
    std::string base_url() const { return server_.url("/v1"); }
    /// Every later answer fails this way; none: answers normally again.
    void script_failure(std::optional<EmbeddingFailure> failure);
    /// Also appends each later request to `log_file` as one JSON line, before answering it.
    void record_to(std::filesystem::path log_file);

    std::vector<RecordedEmbeddingRequest> requests() const;
    std::size_t calls() const;

private:
    void answer(const httplib::Request& request, httplib::Response& response);

    EmbeddingMode mode_;
    std::vector<std::string> keywords_;
    mutable std::mutex mutex_;
    std::optional<EmbeddingFailure> scripted_;
    std::optional<std::filesystem::path> log_file_;
    std::vector<RecordedEmbeddingRequest> requests_;
    TestHttpServer server_;
};

}  // namespace plumewise::testing
