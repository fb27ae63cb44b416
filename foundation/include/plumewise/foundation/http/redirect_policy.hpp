#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::foundation::http {

/// A redirect the client has met and may follow.
struct RedirectAttempt {
    std::string_view from;    ///< the URL that answered with the redirect
    std::string_view target;  ///< where it points, resolved against `from`
    /// Every URL requested so far in this call, the first request's first; so `visited.size()`
    /// is the number of this redirect.
    const std::vector<std::string>& visited;
};

/// What to do with a redirect.
struct RedirectDecision {
    enum class Action {
        Follow,  ///< request the target next
        Stop,    ///< answer the redirect response itself
        Refuse,  ///< fail the call with `message` (an HttpError of kind RedirectRefused)
    };
    Action action = Action::Follow;
    std::string message;

    static RedirectDecision follow() { return {}; }
    static RedirectDecision stop() { return {Action::Stop, {}}; }
    static RedirectDecision refuse(std::string message) { return {Action::Refuse, std::move(message)}; }
};

/// Decides each redirect of a call. The client consults it for every response with status 301,
/// 302, 303, 307 or 308 that names a Location, and follows nothing on its own.
using RedirectPolicy = std::function<RedirectDecision(const RedirectAttempt&)>;

/// Every redirect response is the answer itself.
RedirectPolicy no_redirects();

/// Follows up to `max` redirects between http and https URLs. Refuses any other scheme with
/// "refusing a redirect to the unsupported scheme '{scheme}'" and the redirect after the
/// last with "stopped after {max} redirects".
RedirectPolicy follow_redirects(std::size_t max);

/// Follows up to `max` redirects to https URLs only, so that a request is never moved to plain
/// text. Refuses any other target with "refused a redirect to {url}: only https:// is
/// followed" (user information in the URL hidden) and the redirect after the last with "too
/// many redirects"; the scheme is checked first.
RedirectPolicy https_only_redirects(std::size_t max);

/// Whether `url` begins with "https://", or with "http://" and the loopback host written exactly
/// 127.0.0.1, localhost or [::1] followed by the end, ":" or "/". Compared byte for byte, so a
/// scheme in capitals or a host that merely starts with "localhost" fails.
bool is_https_or_plain_loopback(std::string_view url);

/// Follows up to `max` redirects whose targets pass is_https_or_plain_loopback. Refuses the
/// redirect after the last with "too many redirects" (counted first) and any other target with
/// "refusing a redirect to a non-https URL: {url}" (user information in the URL hidden).
RedirectPolicy https_or_loopback_redirects(std::size_t max);

/// `inner`, except that a redirect from an https URL to an http one is refused with "refusing a
/// redirect from https to http ({from origin} to {target origin})": what was asked for over TLS
/// never arrives in plain text.
RedirectPolicy refusing_downgrades(RedirectPolicy inner);

}  // namespace plumewise::foundation::http
