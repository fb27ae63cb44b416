#include "plumewise/foundation/http/client.hpp"

#include <algorithm>
#include <cstdlib>

#include "http/body_sink.hpp"
#include "http/curl_transfer.hpp"
#include "plumewise/foundation/http/header_text.hpp"
#include "plumewise/foundation/http/url.hpp"
#include "plumewise/foundation/text/debug_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::foundation::http {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

bool is_secret(const Header& header) {
    return header.secret || text::equals_ignoring_ascii_case(header.name, "Authorization");
}

std::optional<fs::path> path_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

TransferSettings settings_of(const ClientOptions& options, const std::optional<fs::path>& ca_dir) {
    return TransferSettings{.user_agent = options.user_agent,
                            .connect_timeout = options.connect_timeout,
                            .idle_timeout = options.idle_timeout,
                            .low_speed = options.low_speed,
                            .ca_file = options.ca_file,
                            .ca_dir = ca_dir};
}

bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// The user information of `url`, whole and its password alone.
void add_userinfo_secrets(std::string_view url, std::vector<std::string>& secrets) {
    const std::string_view userinfo = url_userinfo(url);
    if (userinfo.empty()) return;
    secrets.emplace_back(userinfo);
    if (const std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
        secrets.emplace_back(userinfo.substr(colon + 1));
    }
}

/// The texts no error or answer may show: the secret header values (and of "Bearer <key>" the key
/// alone, first, which an answer may quote without its scheme) and the user information of the URL.
std::vector<std::string> secrets_of(const Request& request) {
    std::vector<std::string> secrets;
    for (const Header& header : request.headers) {
        if (!is_secret(header)) continue;
        if (const std::size_t blank = header.value.find(' '); blank != std::string::npos && blank + 1 < header.value.size()) {
            secrets.push_back(header.value.substr(blank + 1));
        }
        secrets.push_back(header.value);
    }
    add_userinfo_secrets(request.url, secrets);
    return secrets;
}

/// Walks one call through its redirects, deciding at every hop what may be sent there.
class Call {
public:
    Call(const ClientOptions& options, const TransferSettings& settings, const Request& request)
        : options_(options),
          request_(request),
          transfer_(settings, secrets_of(request)),
          credential_origin_(origin_of(request.credential_origin.value_or(request.url))) {
        if (options.total_timeout) {
            deadline_ = Clock::now() + *options.total_timeout;
            limit_text_ = "the call took longer than " + std::to_string(options.total_timeout->count()) + " ms";
        }
        if (request.deadline && (!deadline_ || *request.deadline < *deadline_)) {
            deadline_ = *request.deadline;
            limit_text_ = "the call passed its deadline";
        }
    }

    Response run(BodySink& sink) {
        check_url(request_.url);
        check_headers();
        Hop hop{.method = request_.method,
                .url = request_.url,
                .body = &request_.body,
                .max_body_bytes = request_.max_body_bytes.value_or(options_.max_body_bytes)};
        std::vector<std::string> visited{request_.url};
        while (true) {
            hop.headers = headers_for(hop);
            hop.time_left = time_left(hop.url);
            Exchange exchange = transfer_.perform(hop, sink);
            if (!is_redirect_status(exchange.status) || !exchange.redirect_url) return answer(std::move(exchange), hop.url);

            const RedirectDecision decision =
                options_.redirects(RedirectAttempt{.from = hop.url, .target = *exchange.redirect_url, .visited = visited});
            if (decision.action == RedirectDecision::Action::Stop) return answer(std::move(exchange), hop.url);
            if (decision.action == RedirectDecision::Action::Refuse) {
                throw HttpError(HttpError::Kind::RedirectRefused, redact_url(hop.url), transfer_.scrub(decision.message));
            }
            std::vector<std::string> learned;
            add_userinfo_secrets(*exchange.redirect_url, learned);
            for (std::string& secret : learned) transfer_.add_secret(std::move(secret));
            hop.url = *exchange.redirect_url;
            check_url(hop.url);
            visited.push_back(hop.url);
            // The browsers' rule: only 307 and 308 send the body again.
            if (exchange.status != 307 && exchange.status != 308) {
                hop.method = Method::Get;
                hop.body = nullptr;
            }
        }
    }

    /// `text` with every secret of the call hidden, those of the hops it was sent to among them.
    std::string scrub(std::string text) const { return transfer_.scrub(std::move(text)); }

private:
    void check_url(const std::string& url) const {
        const std::optional<Origin> origin = origin_of(url);
        if (!origin) throw HttpError(HttpError::Kind::InvalidUrl, redact_url(url), "not an absolute URL");
        if (origin->scheme != "http" && origin->scheme != "https") {
            throw HttpError(HttpError::Kind::InvalidUrl, redact_url(url), "only http and https are supported");
        }
    }

    // A CR or LF in a header would end its line and start one of the sender's choosing. The value
    // is not shown: it may be a secret.
    void check_headers() const {
        for (const Header& header : request_.headers) {
            if (!is_valid_header_name(header.name)) {
                throw HttpError(HttpError::Kind::InvalidHeader, redact_url(request_.url),
                                "a header name must be a token, not " + text::debug_quoted(transfer_.scrub(header.name)));
            }
            if (!is_valid_header_value(header.value)) {
                throw HttpError(HttpError::Kind::InvalidHeader, redact_url(request_.url),
                                "the value of header '" + header.name + "' holds a control character");
            }
        }
    }

    std::vector<Header> headers_for(const Hop& hop) const {
        const bool on_credential_origin = credential_origin_ && origin_of(hop.url) == credential_origin_;
        std::vector<Header> headers;
        for (const Header& header : request_.headers) {
            if (is_secret(header) && !on_credential_origin) continue;
            // A body that is not sent again takes its description with it.
            if (!hop.body && text::equals_ignoring_ascii_case(header.name, "Content-Type")) continue;
            headers.push_back(header);
        }
        return headers;
    }

    std::optional<milliseconds> time_left(const std::string& url) const {
        if (!deadline_) return std::nullopt;
        const auto left = std::chrono::ceil<milliseconds>(*deadline_ - Clock::now());
        if (left.count() <= 0) {
            throw HttpError(HttpError::Kind::Timeout, redact_url(url), limit_text_, HttpError::Limit::Total);
        }
        return left;
    }

    static Response answer(Exchange exchange, std::string url) {
        return Response{.status = exchange.status, .headers = std::move(exchange.headers), .url = std::move(url)};
    }

    const ClientOptions& options_;
    const Request& request_;
    CurlTransfer transfer_;
    std::optional<Origin> credential_origin_;
    std::optional<Clock::time_point> deadline_;
    std::string limit_text_;
};

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (text::equals_ignoring_ascii_case(key, name)) return value;
    }
    return std::nullopt;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {
    ensure_curl_started();
    if (!options_.ca_file) {
        options_.ca_file = path_from_environment("SSL_CERT_FILE");
        ca_dir_ = path_from_environment("SSL_CERT_DIR");
    }
}

// An endpoint may quote the key it was sent in an error answer (one that says which key it
// refused): such an answer is shown and written, so the secrets are hidden in it as in errors.
// A successful answer is data and stays as it came.
Response Client::send(const Request& request) const {
    MemoryBody body;
    Call call(options_, settings_of(options_, ca_dir_), request);
    Response response = call.run(body);
    response.body = body.take_text();
    if (!response.ok()) response.body = call.scrub(std::move(response.body));
    return response;
}

Response Client::download(const Request& request, const fs::path& destination) const {
    FileBody body(destination);
    Response response = Call(options_, settings_of(options_, ca_dir_), request).run(body);
    if (response.ok()) {
        try {
            body.commit();
        } catch (const fs::filesystem_error& error) {
            throw HttpError(HttpError::Kind::WriteFailed, redact_url(response.url), error.what());
        }
    }
    return response;
}

}  // namespace plumewise::foundation::http
