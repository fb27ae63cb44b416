#include "plumewise/framework/api/local_request_checks.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace plumewise::framework::api {

namespace {

bool is_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool is_port(std::string_view text) { return !text.empty() && text.size() <= 5 && is_digits(text); }

bool is_ip_literal(const std::string& text, int family) {
    unsigned char address[16];
    return ::inet_pton(family, text.c_str(), address) == 1;
}

bool equals_localhost(std::string_view name) {
    constexpr std::string_view kLocalhost = "localhost";
    return name.size() == kLocalhost.size() && std::equal(name.begin(), name.end(), kLocalhost.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

bool is_direct_host(std::string_view host) {
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view after = host.substr(close + 1);
        if (!after.empty() && !(after.front() == ':' && is_port(after.substr(1)))) return false;
        return is_ip_literal(std::string(host.substr(1, close - 1)), AF_INET6);
    }
    const std::size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (colon != std::string_view::npos && !is_port(host.substr(colon + 1))) return false;
    return equals_localhost(name) || is_ip_literal(std::string(name), AF_INET);
}

bool is_loopback_origin(std::string_view origin) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!origin.starts_with(scheme)) continue;
        std::string_view authority = origin.substr(scheme.size());
        for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"}) {
            if (!authority.starts_with(host)) continue;
            const std::string_view port = authority.substr(host.size());
            if (port.empty()) return true;
            return port.size() > 1 && port.front() == ':' && is_digits(port.substr(1));
        }
    }
    return false;
}

}  // namespace plumewise::framework::api
