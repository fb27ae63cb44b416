/*
 * Turns a text into a vector by posting it to the embeddings endpoint and checking the answer
 * strictly. The call builds a JSON request, sends it through the client made at construction, and
 * hands the body of a successful response to a parser that narrows each number to a float.
 * Failures leave as ServiceError, or as EmbeddingNotAnswered when the transport brought no answer,
 * a difference the reindexer uses to stop asking a silent endpoint.
 */
#include "plumewise/core/index/openai_embedding_provider.hpp"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/http/http_error.hpp"
#include "plumewise/foundation/json/bounded_json.hpp"
#include "plumewise/foundation/http/status_text.hpp"
#include "plumewise/foundation/http/url.hpp"
#include "plumewise/version.hpp"

namespace plumewise::core::index {

namespace http = foundation::http;

namespace {

constexpr std::string_view kUnreadableResponse = "Failed to parse OpenAI response: ";

/// A response that cannot be read or is not the expected shape; `problem` says where it differs.
ServiceError unreadable_response(const std::string& problem) {
    return ServiceError::custom(std::string(kUnreadableResponse) + problem);
}

// All trailing slashes go first, so a base ending in "/v1//" gives "/v1/embeddings" without a
// doubled slash.
std::string endpoint_url(std::string base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
    return base_url + "/embeddings";
}

// The returned reference points into `object`, so it holds only while the parsed document lives.
const nlohmann::json& member(const nlohmann::json& object, const char* name, const char* where) {
    if (!object.is_object()) throw unreadable_response(std::string("invalid type: expected ") + where + " to be an object");
    const auto found = object.find(name);
    if (found == object.end()) throw unreadable_response(std::string("missing field `") + name + "` in " + where);
    return *found;
}

// The float a JSON number narrows to, refusing one that narrows to an infinity (or is none): a
// stored vector must read back, and no reader takes back an infinity.
float narrowed(const nlohmann::json& number, std::size_t position) {
    if (!number.is_number()) {
        throw unreadable_response("invalid type: embedding value " + std::to_string(position) + " is " +
                                 number.type_name() + ", expected a number");
    }
    const double value = number.get<double>();
    // Below this magnitude a double rounds to a finite float; at or above it, to an infinity.
    const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    // The limit, 2^128 - 2^103, is the midpoint between FLT_MAX and 2^128; the midpoint itself
    // rounds up to infinity, hence the strict comparison. Negating it makes a NaN fail too.
    if (!(std::fabs(value) < limit)) {
        throw unreadable_response("embedding value " + std::to_string(position) + " (" + number.dump() +
                                 ") is not a finite 32-bit float");
    }
    // A double just above FLT_MAX but below the limit still rounds to FLT_MAX, so it is returned
    // directly rather than left to an out-of-range cast. For example, 3.4028235e38, the short text
    // of FLT_MAX, reads as a double slightly above it and lands here.
    if (std::fabs(value) > FLT_MAX) return value > 0 ? FLT_MAX : -FLT_MAX;
    return static_cast<float>(value);
}

// Exceptions of the JSON parser pass out of here unchanged; embed rewords them.
std::vector<float> first_embedding(const std::string& body) {
    const nlohmann::json response = foundation::json::parse_bounded_json(body);
    const nlohmann::json& data = member(response, "data", "the response");
    if (!data.is_array()) throw unreadable_response("invalid type: `data` is not a sequence");
    if (data.empty()) throw ServiceError::custom("No embeddings returned from OpenAI");
    // Later elements are not read, but a malformed one still makes the response invalid.
    std::vector<std::vector<float>> vectors;
    for (const nlohmann::json& item : data) {
        const nlohmann::json& embedding = member(item, "embedding", "a `data` element");
        if (!embedding.is_array()) throw unreadable_response("invalid type: `embedding` is not a sequence");
        std::vector<float> values;
        values.reserve(embedding.size());
        // The size is read before the push, so it is the position of the number being narrowed,
        // counted from 0.
        for (const nlohmann::json& number : embedding) values.push_back(narrowed(number, values.size()));
        vectors.push_back(std::move(values));
    }
    // The empty case was refused above and each element added one vector, so a first one exists.
    return std::move(vectors.front());
}

// Any kind not listed stays a plain ServiceError in embed, which resets the reindexer's count of
// silent calls instead of raising it.
bool gave_no_answer(const http::HttpError& error) {
    switch (error.kind()) {
        case http::HttpError::Kind::Timeout:
        case http::HttpError::Kind::Connect:
        case http::HttpError::Kind::Tls:
        case http::HttpError::Kind::Transport:
            return true;
        default:
            return false;
    }
}

http::ClientOptions standard_client_options() {
    return http::ClientOptions{.user_agent = "plumewise/" + std::string(kVersion),
                               .connect_timeout = std::chrono::seconds{10},
                               .total_timeout = std::chrono::seconds{60}};
}

}  // namespace

#ifdef PLUMEWISE_TEST_EMBEDDING_TIMEOUT
// Test builds only: PLUMEWISE_TEST_EMBEDDING_TIMEOUT_MS shortens the limits, so that an endpoint
// that never answers times out within a test.
http::ClientOptions embedding_client_options() {
    http::ClientOptions options = standard_client_options();
    if (const char* text = std::getenv("PLUMEWISE_TEST_EMBEDDING_TIMEOUT_MS")) {
        options.idle_timeout = std::chrono::milliseconds(std::atoll(text));
        options.total_timeout = options.idle_timeout;
    }
    return options;
}
#else
http::ClientOptions embedding_client_options() { return standard_client_options(); }
#endif

OpenAiEmbeddingProvider::OpenAiEmbeddingProvider(std::string base_url, std::string model, std::string api_key,
                                                 http::ClientOptions options)
    : base_url_(std::move(base_url)),
      model_(std::move(model)),
      api_key_(std::move(api_key)),
      client_(std::move(options)) {}

// Redacted because this text ends up in messages such as endpoint_failure_message; embed builds
// the full URL itself.
std::string OpenAiEmbeddingProvider::endpoint() const { return http::redact_url(endpoint_url(base_url_)); }

std::vector<float> OpenAiEmbeddingProvider::embed(std::string_view text) const {
    nlohmann::ordered_json request{{"input", text}, {"model", model_}};
    http::Response response;
    try {
        // With the `replace` handler, invalid UTF-8 in the text becomes U+FFFD; the default
        // handler would throw a JSON exception, which the catch below does not take.
        response = client_.send(http::Request{
            .method = http::Method::Post,
            .url = endpoint_url(base_url_),
            .headers = {{"Authorization", "Bearer " + api_key_, true}, {"Content-Type", "application/json"}},
            .body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
        });
    } catch (const http::HttpError& error) {
        ServiceError failure = ServiceError::custom(std::string("OpenAI API request failed: ") + error.what());
        // The time-out flag matters to the reindexer: one time-out stops further calls, while
        // other unanswered calls must come twice in a row.
        if (gave_no_answer(error)) throw EmbeddingNotAnswered(std::move(failure), error.kind() == http::HttpError::Kind::Timeout);
        throw failure;
    }
    if (!response.ok()) {
        throw ServiceError::custom("OpenAI API error " + http::status_text(response.status) + ": " + response.body);
    }
    // Only JSON exceptions are reworded here; a ServiceError from first_embedding already has its
    // message and passes through.
    try {
        return first_embedding(response.body);
    } catch (const foundation::json::JsonInputError& error) {
        throw unreadable_response(error.what());
    } catch (const nlohmann::json::exception& error) {
        throw unreadable_response(error.what());
    }
}

}  // namespace plumewise::core::index
