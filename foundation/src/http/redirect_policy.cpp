/*
 * Makes the callbacks that decide, one redirect at a time, whether it is followed, refused with a
 * reason, or stopped. The limits are captured by value, so a policy stays usable after the factory
 * that made it has returned. One factory wraps another policy and puts its own check in front.
 */
#include "plumewise/foundation/http/redirect_policy.hpp"

#include "plumewise/foundation/http/url.hpp"

namespace plumewise::foundation::http {

namespace {

// A URL that does not parse gives the text before its first colon, in its original case, or the
// whole text if it has no colon.
std::string scheme_of(std::string_view url) {
    const std::optional<Origin> origin = origin_of(url);
    return origin ? origin->scheme : std::string(url.substr(0, url.find(':')));
}

}  // namespace

RedirectPolicy no_redirects() {
    return [](const RedirectAttempt&) { return RedirectDecision::stop(); };
}

RedirectPolicy follow_redirects(std::size_t max) {
    return [max](const RedirectAttempt& attempt) {
        const std::string scheme = scheme_of(attempt.target);
        if (scheme != "http" && scheme != "https") {
            return RedirectDecision::refuse("refusing a redirect to the unsupported scheme '" + scheme + "'");
        }
        // With max 5, five visited entries still pass and a sixth is refused.
        if (attempt.visited.size() > max) return RedirectDecision::refuse("stopped after " + std::to_string(max) + " redirects");
        return RedirectDecision::follow();
    };
}

RedirectPolicy https_only_redirects(std::size_t max) {
    return [max](const RedirectAttempt& attempt) {
        if (scheme_of(attempt.target) != "https") {
            // The target may carry a password, so it is redacted before it enters the reason.
            return RedirectDecision::refuse("refused a redirect to " + redact_url(attempt.target) +
                                            ": only https:// is followed");
        }
        if (attempt.visited.size() > max) return RedirectDecision::refuse("too many redirects");
        return RedirectDecision::follow();
    };
}

bool is_https_or_plain_loopback(std::string_view url) {
    if (url.starts_with("https://")) return true;
    if (!url.starts_with("http://")) return false;
    const std::string_view rest = url.substr(7);
    for (const std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
        if (!rest.starts_with(host)) continue;
        const std::string_view after = rest.substr(host.size());
        if (after.empty() || after.front() == ':' || after.front() == '/') return true;
    }
    return false;
}

RedirectPolicy https_or_loopback_redirects(std::size_t max) {
    return [max](const RedirectAttempt& attempt) {
        // The count is tested before the target here, so a chain that breaks both rules reports
        // "too many redirects".
        if (attempt.visited.size() > max) return RedirectDecision::refuse("too many redirects");
        if (!is_https_or_plain_loopback(attempt.target)) {
            return RedirectDecision::refuse("refusing a redirect to a non-https URL: " + redact_url(attempt.target));
        }
        return RedirectDecision::follow();
    };
}

// Both URLs must parse for the downgrade check to apply; in every other case, http to https
// included, the wrapped policy decides alone. The reason is built from Origin::text(), which holds
// no user information.
RedirectPolicy refusing_downgrades(RedirectPolicy inner) {
    return [inner = std::move(inner)](const RedirectAttempt& attempt) {
        const std::optional<Origin> from = origin_of(attempt.from);
        const std::optional<Origin> to = origin_of(attempt.target);
        if (from && to && from->scheme == "https" && to->scheme == "http") {
            return RedirectDecision::refuse("refusing a redirect from https to http (" + from->text() + " to " + to->text() + ")");
        }
        return inner(attempt);
    };
}

}  // namespace plumewise::foundation::http
