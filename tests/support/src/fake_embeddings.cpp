/*
 * Serves a local HTTP embeddings endpoint whose vectors follow from the input text and fixed
 * settings, so tests can predict them. Each POST is recorded, and optionally appended to a log
 * file as a JSON line, before answer() picks the reply: a scripted failure first, then one named
 * by a marker in the input, else a vector. Requests are handled on server threads while tests call
 * the accessors, so the recorded requests, the log path and the scripted failure are shared under
 * one mutex.
 */
#include "plumewise/testing/fake_embeddings.hpp"

#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>

namespace plumewise::testing {

namespace {

constexpr std::size_t kHashedDimensions = 64;
constexpr std::string_view kMarkerPrefix = "fake-fail:";

// Read in both directions, by failure_marker() and failure_from_word(), so a failure needs a row
// here to have a marker at all; the array size must grow with it.
constexpr std::array<std::pair<EmbeddingFailure, std::string_view>, 7> kFailureWords{{
    {EmbeddingFailure::Unauthorized, "unauthorized"},
    {EmbeddingFailure::EmptyData, "empty-data"},
    {EmbeddingFailure::MissingData, "missing-data"},
    {EmbeddingFailure::TwoElements, "two-elements"},
    {EmbeddingFailure::Infinite, "infinite"},
    {EmbeddingFailure::CloseConnection, "close-connection"},
    {EmbeddingFailure::Stall, "stall"},
}};

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// FNV-1a: the same buckets on every machine and in every run.
std::uint64_t fnv1a(std::string_view word) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : word) {
        // Without the cast a negative char would be sign-extended and change the hash on platforms
        // where char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Takes the letters, digits and dashes right after the first marker: "fake-fail:stall, please"
// gives "stall". An unknown or empty word means no failure, and later markers are not looked at.
std::optional<EmbeddingFailure> marked_failure(std::string_view input) {
    const std::size_t at = input.find(kMarkerPrefix);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = input.substr(at + kMarkerPrefix.size());
    std::size_t end = 0;
    while (end < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '-')) ++end;
    return failure_from_word(rest.substr(0, end));
}

nlohmann::json data_item(nlohmann::json vector, int index) {
    return {{"object", "embedding"}, {"index", index}, {"embedding", std::move(vector)}};
}

std::string answer_body(nlohmann::json data, const std::string& model) {
    nlohmann::json body{{"object", "list"}, {"model", model}, {"usage", {{"prompt_tokens", 1}, {"total_tokens", 1}}}};
    // Null drops the key altogether, while an empty array is kept as "data": []; MissingData and
    // EmptyData differ in just this.
    if (!data.is_null()) body["data"] = std::move(data);
    return body.dump();
}

}  // namespace

std::string failure_marker(EmbeddingFailure failure) {
    for (const auto& [kind, word] : kFailureWords) {
        if (kind == failure) return std::string(kMarkerPrefix) + std::string(word);
    }
    return {};
}

std::optional<EmbeddingFailure> failure_from_word(std::string_view word) {
    for (const auto& [kind, known] : kFailureWords) {
        if (known == word) return kind;
    }
    return std::nullopt;
}

// One slot per keyword plus a last one for no match. With the keywords cat and dog, "Hot DOG"
// gives 0, 1, 0 and "fish" gives 0, 0, 1. The first keyword in list order wins, wherever it stands
// in the text, and it may match inside a longer word.
std::vector<float> exact_embedding(std::string_view text, const std::vector<std::string>& keywords) {
    std::vector<float> vector(keywords.size() + 1, 0.0F);
    const std::string lowered = lower(text);
    std::size_t hit = keywords.size();
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (lowered.find(lower(keywords[i])) != std::string::npos) {
            hit = i;
            break;
        }
    }
    vector[hit] = 1.0F;
    return vector;
}

// Counts words per bucket, without normalizing: "Red, red" puts 2 in the bucket of "red". Word
// order is lost, different words can share a bucket, and text without letters or digits gives all
// zeros.
std::vector<float> hashed_embedding(std::string_view text) {
    std::vector<float> vector(kHashedDimensions, 0.0F);
    const std::string lowered = lower(text);
    std::string word;
    // Runs one step past the end so that a word at the very end is counted too.
    for (std::size_t i = 0; i <= lowered.size(); ++i) {
        if (i < lowered.size() && std::isalnum(static_cast<unsigned char>(lowered[i]))) {
            word += lowered[i];
        } else if (!word.empty()) {
            vector[fnv1a(word) % kHashedDimensions] += 1.0F;
            word.clear();
        }
    }
    return vector;
}

FakeEmbeddings::FakeEmbeddings(EmbeddingMode mode, std::vector<std::string> keywords)
    : mode_(mode), keywords_(std::move(keywords)) {
    server_.routes().Post("/v1/embeddings", [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    });
    // The route has to be in place before the server takes requests. Its handler keeps this, so
    // the object must stay where it is.
    server_.start();
}

void FakeEmbeddings::script_failure(std::optional<EmbeddingFailure> failure) {
    const std::lock_guard lock(mutex_);
    scripted_ = failure;
}

void FakeEmbeddings::record_to(std::filesystem::path log_file) {
    const std::lock_guard lock(mutex_);
    log_file_ = std::move(log_file);
}

std::vector<RecordedEmbeddingRequest> read_recorded_requests(const std::filesystem::path& log_file) {
    std::vector<RecordedEmbeddingRequest> requests;
    std::ifstream in(log_file);
    for (std::string line; std::getline(in, line);) {
        // A missing log gives an empty list, but a line that is not valid JSON, such as a
        // half-written one, throws.
        const nlohmann::json entry = nlohmann::json::parse(line);
        requests.push_back({entry.at("method"), entry.at("path"), entry.at("authorization"), entry.at("content_type"),
                            entry.at("body")});
    }
    return requests;
}

std::vector<RecordedEmbeddingRequest> FakeEmbeddings::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeEmbeddings::calls() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

void FakeEmbeddings::answer(const httplib::Request& request, httplib::Response& response) {
    std::optional<EmbeddingFailure> failure;
    {
        // Recording and logging under one lock keeps both in the same order. It is released before
        // the reply, so a stalled request does not block script_failure() or requests().
        const std::lock_guard lock(mutex_);
        const RecordedEmbeddingRequest& recorded =
            requests_.emplace_back(RecordedEmbeddingRequest{request.method, request.path,
                                                            request.get_header_value("Authorization"),
                                                            request.get_header_value("Content-Type"), request.body});
        if (log_file_) {
            const nlohmann::json entry{{"method", recorded.method}, {"path", recorded.path},
                                       {"authorization", recorded.authorization},
                                       {"content_type", recorded.content_type}, {"body", recorded.body}};
            // Bytes that are not UTF-8 are replaced, since dump() would otherwise throw. The
            // stream closes at the end of the statement, so the entry is written out before the
            // reply.
            std::ofstream(*log_file_, std::ios::app) << entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                                     << '\n';
        }
        failure = scripted_;
    }
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    const std::string input = body.is_object() && body.value("input", nlohmann::json()).is_string()
                                  ? body["input"].get<std::string>()
                                  : std::string();
    const std::string model = body.is_object() ? body.value("model", std::string()) : std::string();
    if (!failure) failure = marked_failure(input);

    const std::vector<float> vector =
        mode_ == EmbeddingMode::Exact ? exact_embedding(input, keywords_) : hashed_embedding(input);
    const std::string json = "application/json";
    if (!failure) return response.set_content(answer_body(nlohmann::json::array({data_item(vector, 0)}), model), json);
    switch (*failure) {
        case EmbeddingFailure::Unauthorized:
            response.status = 401;
            return response.set_content(std::string(kUnauthorizedBody), json);
        case EmbeddingFailure::EmptyData:
            return response.set_content(answer_body(nlohmann::json::array(), model), json);
        case EmbeddingFailure::MissingData:
            return response.set_content(answer_body(nullptr, model), json);
        case EmbeddingFailure::TwoElements: {
            std::vector<float> second(vector.size(), 0.5F);
            return response.set_content(
                answer_body(nlohmann::json::array({data_item(vector, 0), data_item(second, 1)}), model), json);
        }
        case EmbeddingFailure::Infinite:
            // 1e39 is a finite double and valid JSON, but lies above the float maximum of about
            // 3.4e38, so a client narrowing it to float gets infinity.
            return response.set_content(
                answer_body(nlohmann::json::array({data_item(std::vector<double>{0.5, 1e39}, 0)}), model), json);
        case EmbeddingFailure::CloseConnection:
            // Promises more than it sends, then gives up: the client sees the connection close.
            return response.set_content_provider(
                1000, json, [](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write("{\"data\":", 8);
                    return false;
                });
        case EmbeddingFailure::Stall:
            // Held until the fake stops, so a client only gets away through its own time limit.
            server_.pause(std::chrono::hours{1});
            response.status = 503;
            return;
    }
}

}  // namespace plumewise::testing
