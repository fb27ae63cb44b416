/*
 * Performs one HTTP request at a time on a reusable libcurl handle and returns its answer or
 * throws. perform sets the options for the hop and puts a TransferState on its stack, whose
 * address the callbacks receive; run then drives the transfer. Header lines fill the exchange and
 * begin the sink, body parts go to the sink, and progress reports apply the idle and low-speed
 * limits. The flags and the sink's failure left behind tell perform which error to report.
 * Redirects are only reported, for the caller to decide on.
 */
#include "http/curl_transfer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "http/curl_library.hpp"
#include "plumewise/foundation/http/url.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"

namespace plumewise::foundation::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Not text::trim_ascii_white_space: a header line keeps a vertical tab or form feed at its ends.
std::string_view trim(std::string_view text) {
    // A header line arrives with its line end, so " text/html\r\n" becomes "text/html". Text of
    // blanks alone gives an empty view.
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

}  // namespace

/// The state libcurl's callbacks share during one request.
struct TransferState {
    BodySink& sink;
    std::size_t max_body_bytes;
    std::optional<milliseconds> idle_timeout;
    std::optional<LowSpeedLimit> low_speed;
    Exchange exchange;
    bool body_started = false;
    curl_off_t moved = 0;
    // Starts with the state, so time spent resolving and connecting counts as idle until the first
    // byte moves.
    Clock::time_point last_moved = Clock::now();
    bool idle = false;
    // The low-speed window: when it began and how much had moved then.
    Clock::time_point window_start = Clock::now();
    curl_off_t moved_at_window_start = 0;
    bool slow = false;
    bool cancelled = false;

    // For "HTTP/1.1 200 OK" the first blank is at 8 and the number is read from 9 up to the next
    // blank, giving 200. A line without a readable number leaves the status 0.
    void on_header_line(std::string_view line) {
        if (line.starts_with("HTTP/")) {
            // A new answer: an interim 1xx one, or the one after it.
            exchange.headers.clear();
            const std::size_t blank = line.find(' ');
            int status = 0;
            if (blank != std::string_view::npos) std::from_chars(line.data() + blank + 1, line.data() + line.size(), status);
            exchange.status = status;
        } else if (trim(line).empty()) {
            // The empty line ends a header block. After an interim status such as 100 another
            // answer follows, so the sink is not begun yet.
            if (exchange.status >= 200) start_body();
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            // Splits at the first colon only, so a value such as a URL keeps its own. Repeated
            // headers stay separate entries, in the order received.
            exchange.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
        }
    }

    // begin also drops whatever the sink kept from an earlier answer of the same transfer.
    void start_body() {
        sink.begin(exchange.status, max_body_bytes);
        body_started = true;
    }

    /// How long to wait for the sockets before looking at the idle limit again.
    int poll_timeout_ms() const {
        if (!idle_timeout) return 1000;
        const auto left = std::chrono::ceil<milliseconds>(*idle_timeout - (Clock::now() - last_moved)).count();
        // With a limit of 5000 ms and 4700 ms of silence, 300 are left and the wait is 301: the
        // extra one takes it past the limit, which on_progress compares strictly. The lower bound
        // keeps the loop from spinning.
        return static_cast<int>(std::clamp<long long>(left + 1, 1, 1000));
    }

    // Takes the total of both directions, so an upload counts as movement too. False ends the
    // transfer, with idle or slow telling why.
    bool on_progress(curl_off_t now_moved) {
        if (now_moved != moved) {
            moved = now_moved;
            last_moved = Clock::now();
        } else if (idle_timeout && Clock::now() - last_moved > *idle_timeout) {
            idle = true;
            return false;
        }
        return !too_slow();
    }

    // Averaged over whole windows, so that a pause within one is no failure by itself.
    bool too_slow() {
        if (!low_speed) return false;
        const Clock::time_point now = Clock::now();
        const auto elapsed = std::chrono::duration_cast<milliseconds>(now - window_start);
        if (elapsed < low_speed->period) return false;
        // Uses the time really elapsed, since the check may come after the period ended: 1000
        // bytes a second over 30500 ms wants 30500 bytes. Multiplying before dividing keeps the
        // fraction of a second.
        const auto wanted = static_cast<curl_off_t>(low_speed->bytes_per_second * static_cast<std::size_t>(elapsed.count()) / 1000);
        slow = moved - moved_at_window_start < wanted;
        // Every judged window is followed by a fresh one, so an earlier fast stretch cannot make
        // up for a later stall.
        window_start = now;
        moved_at_window_start = moved;
        return slow;
    }
};

namespace {

// Owns the list given to CURLOPT_HTTPHEADER. libcurl keeps only the pointer, so the object must
// live until the transfer is over.
class HeaderList {
public:
    explicit HeaderList(const std::vector<Header>& headers) {
        for (const Header& header : headers) {
            // "Name;" is how libcurl sends a header whose value is empty.
            const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
            list_ = curl_library().slist_append(list_, line.c_str());
        }
        // No "Expect: 100-continue" round trip before a body.
        list_ = curl_library().slist_append(list_, "Expect:");
    }
    ~HeaderList() { curl_library().slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// The data is not null-terminated; its length is size times count.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* state) {
    static_cast<TransferState*>(state)->on_header_line(std::string_view(data, size * count));
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* state) {
    auto& transfer = *static_cast<TransferState*>(state);
    if (!transfer.body_started) transfer.start_body();
    // Anything but the full count makes libcurl stop with CURLE_WRITE_ERROR.
    return transfer.sink.take(std::string_view(data, size * count)) ? size * count : 0;
}

// The unnamed counts are the expected totals. A result other than 0 makes libcurl abort the
// transfer.
int on_progress(void* state, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    return static_cast<TransferState*>(state)->on_progress(downloaded + uploaded) ? 0 : 1;
}

// Aborts by the callbacks fall under Transport here; perform replaces that kind when a flag or the
// sink knows the real reason.
HttpError::Kind error_kind(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpError::Kind::InvalidUrl;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return HttpError::Kind::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::Kind::Timeout;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpError::Kind::TooLarge;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return HttpError::Kind::Tls;
        default:
            return HttpError::Kind::Transport;
    }
}

}  // namespace

// Lets a load failure show before any request is made.
void ensure_curl_started() { curl_library(); }

CurlTransfer::CurlTransfer(const TransferSettings& settings, std::vector<std::string> secrets)
    : handle_(curl_library().easy_init()),
      multi_(curl_library().multi_init()),
      idle_timeout_(settings.idle_timeout),
      low_speed_(settings.low_speed),
      secrets_(std::move(secrets)) {
    // The destructor does not run for a constructor that throws, so whichever handle was made is
    // freed here.
    if (!handle_ || !multi_) {
        curl_library().easy_cleanup(handle_);
        curl_library().multi_cleanup(multi_);
        throw HttpError(HttpError::Kind::Transport, "", "cannot set up libcurl");
    }
    // easy_setopt is variadic: a number must be passed in exactly the type the option reads, long
    // here and curl_off_t for the _LARGE options.
    curl_library().easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_library().easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_library().easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_library().easy_setopt(handle_, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_library().easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    if (settings.ca_file) curl_library().easy_setopt(handle_, CURLOPT_CAINFO, settings.ca_file->c_str());
    if (settings.ca_dir) curl_library().easy_setopt(handle_, CURLOPT_CAPATH, settings.ca_dir->c_str());
    curl_library().easy_setopt(handle_, CURLOPT_HEADERFUNCTION, on_header);
    curl_library().easy_setopt(handle_, CURLOPT_WRITEFUNCTION, on_body);
    curl_library().easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, on_progress);
    // Without this the progress callback is not called, and neither the idle nor the low-speed
    // limit would work.
    curl_library().easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
}

CurlTransfer::~CurlTransfer() {
    curl_library().easy_cleanup(handle_);
    curl_library().multi_cleanup(multi_);
}

// curl_easy_perform looks at a quiet transfer only about once a second; this loop wakes when
// the idle limit would pass, so that the limit holds to the millisecond. A cancelled run wakes
// it at once and ends the transfer with the run.
CURLcode CurlTransfer::run(TransferState& state) {
    // The wakeup may come from another thread while this one sits in multi_poll.
    const process::RunStopSubscription stop([multi = multi_] { curl_library().multi_wakeup(multi); });
    curl_library().multi_add_handle(multi_, handle_);
    int running = 1;
    while (!stop.cancelled() && curl_library().multi_perform(multi_, &running) == CURLM_OK && running > 0) {
        curl_library().multi_poll(multi_, nullptr, 0, state.poll_timeout_ms(), nullptr);
    }
    // Stands when no completion message arrives, as after a cancelled run or a failed
    // multi_perform.
    CURLcode result = CURLE_FAILED_INIT;
    int queued = 0;
    while (CURLMsg* message = curl_library().multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle_) result = message->data.result;
    }
    // The handle has to leave the multi handle before the next hop can add it again.
    curl_library().multi_remove_handle(multi_, handle_);
    state.cancelled = stop.cancelled();
    return result;
}

// libcurl gives one code for its connect limit and its total limit; the connect one can only
// have run out before the connection (and, for https, its handshake) was made.
bool CurlTransfer::connected(bool secure) const {
    // Both times stay 0 until their stage is complete: an https hop with a connect time of 40000
    // and a handshake time of 0 is not connected yet.
    curl_off_t connect = 0;
    curl_off_t handshake = 0;
    curl_library().easy_getinfo(handle_, CURLINFO_CONNECT_TIME_T, &connect);
    curl_library().easy_getinfo(handle_, CURLINFO_APPCONNECT_TIME_T, &handshake);
    return connect > 0 && (!secure || handshake > 0);
}

// Client adds the user information of a redirect target here before going on to it, so later
// messages hide that as well.
void CurlTransfer::add_secret(std::string secret) {
    if (!secret.empty()) secrets_.push_back(std::move(secret));
}

std::string CurlTransfer::scrub(std::string text) const {
    for (const std::string& secret : secrets_) text = hide_secret(std::move(text), secret);
    return text;
}

Exchange CurlTransfer::perform(const Hop& hop, BodySink& sink) {
    TransferState state{.sink = sink, .max_body_bytes = hop.max_body_bytes, .idle_timeout = idle_timeout_,
                        .low_speed = low_speed_};
    // Clears the content and failure of the previous hop even if this one ends before any answer.
    sink.begin(0, hop.max_body_bytes);
    const HeaderList headers(hop.headers);
    char error_text[CURL_ERROR_SIZE] = "";

    curl_library().easy_setopt(handle_, CURLOPT_URL, hop.url.c_str());
    if (hop.method == Method::Post) {
        // The explicit size lets a body hold null bytes. libcurl does not copy the data, so the
        // body must stay in place until run returns.
        curl_library().easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body ? hop.body->size() : 0));
        curl_library().easy_setopt(handle_, CURLOPT_POSTFIELDS, hop.body ? hop.body->data() : "");
    } else {
        // Also undoes the POST of an earlier hop on the same handle, as after a 303.
        curl_library().easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    }
    curl_library().easy_setopt(handle_, CURLOPT_HTTPHEADER, headers.get());
    // 0 means no limit to libcurl, so a time left is passed as at least 1 ms.
    curl_library().easy_setopt(handle_, CURLOPT_TIMEOUT_MS, hop.time_left ? static_cast<long>(std::max<long long>(hop.time_left->count(), 1)) : 0L);
    // A declared length over the limit fails before the body is read.
    const auto declared_limit = std::min<std::size_t>(hop.max_body_bytes, std::numeric_limits<curl_off_t>::max());
    // Without the cap, a limit of the largest size_t would turn negative in the cast. A body with
    // no declared length is checked by the sink as it arrives.
    curl_library().easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(declared_limit));
    curl_library().easy_setopt(handle_, CURLOPT_HEADERDATA, &state);
    curl_library().easy_setopt(handle_, CURLOPT_WRITEDATA, &state);
    curl_library().easy_setopt(handle_, CURLOPT_XFERINFODATA, &state);
    curl_library().easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = run(state);
    // The buffer and the header list end with this call while the handle lives on, so it must let
    // go of both.
    curl_library().easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
    curl_library().easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
    // Comes before the code is looked at, since a cancelled run has no meaningful result.
    if (state.cancelled) throw process::RunCancelled();
    if (code != CURLE_OK) {
        HttpError::Kind kind = error_kind(code);
        std::string detail = error_text[0] != '\0' ? error_text : curl_library().easy_strerror(code);
        std::optional<HttpError::Limit> limit;
        // The flags come first because libcurl's own code for these cases says only that a
        // callback stopped it.
        if (state.idle) {
            kind = HttpError::Kind::Timeout;
            limit = HttpError::Limit::Idle;
            detail = "no data moved for " + std::to_string(idle_timeout_->count()) + " ms";
        } else if (state.slow) {
            kind = HttpError::Kind::Timeout;
            limit = HttpError::Limit::LowSpeed;
            detail = "less than " + std::to_string(low_speed_->bytes_per_second) + " bytes a second arrived over " +
                     std::to_string(low_speed_->period.count()) + " ms";
        } else if (sink.failure()) {
            kind = sink.failure()->kind;
            detail = sink.failure()->detail;
        } else if (kind == HttpError::Kind::TooLarge) {
            detail = "the declared body is larger than " + std::to_string(hop.max_body_bytes) + " bytes";
        } else if (kind == HttpError::Kind::Timeout) {
            limit = connected(hop.url.starts_with("https:")) ? HttpError::Limit::Total : HttpError::Limit::Connect;
        }
        HttpError error(kind, redact_url(hop.url), scrub(std::move(detail)), limit);
        // The status is added only once an answer's headers were complete.
        if (state.body_started) error.set_answer_status(state.exchange.status);
        throw error;
    }
    long status = 0;
    curl_library().easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    state.exchange.status = static_cast<int>(status);
    // The text belongs to the handle, and is null when the answer names no redirect target.
    char* redirect = nullptr;
    if (curl_library().easy_getinfo(handle_, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
        state.exchange.redirect_url = redirect;
    }
    // A member of a local is not moved implicitly, so the move is spelled out.
    return std::move(state.exchange);
}

}  // namespace plumewise::foundation::http
