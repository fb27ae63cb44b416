/*
 * Checks how parse_web_url rewrites an address into one normal form, which texts it refuses, and
 * what origin and percent-encoded text come out. A refusal is an empty optional, so href_of turns
 * both outcomes into one value that a table row can state. No state passes between the tests.
 */
#include "plumewise/foundation/http/web_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace plumewise::foundation::http {
namespace {

std::optional<std::string> href_of(std::string_view text) {
    const std::optional<WebUrl> url = parse_web_url(text);
    return url ? std::optional<std::string>(url->href) : std::nullopt;
}

TEST(WebUrl, WritesEachAddressInItsOneForm) {
    // A row with nullopt expects a refusal. Dot segments resolve even when percent-encoded: in
    // /a/%2E%2e/b/. the encoded pair removes a, and the last dot leaves /b/ with its slash. A
    // newline inside the host is dropped, while a space there is refused.
    const struct {
        const char* text;
        std::optional<std::string> href;
    } cases[] = {
        {"https://Example.COM", "https://example.com/"},
        {"HTTPS://example.com:443/a", "https://example.com/a"},
        {"https://example.com:8443", "https://example.com:8443/"},
        {"http://example.com:80/", "http://example.com/"},
        {"https://example.com:/x", "https://example.com/x"},
        {"  https://example.com/a/./b/../c\t\n", "https://example.com/a/c"},
        {"https://example.com/a/%2E%2e/b/.", "https://example.com/b/"},
        {"https://example.com/../..", "https://example.com/"},
        {"https:\\\\example.com\\a\\b?x=y#f", "https://example.com/a/b?x=y#f"},
        {"https://exa\nmple.com/", "https://example.com/"},
        {"https://user:pw@Host/p?Q=1#Frag", "https://user:pw@host/p?Q=1#Frag"},
        {"https://[::1]:8443/", "https://[::1]:8443/"},
        {"https://example.com/x/", "https://example.com/x/"},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://example.com:99999/", std::nullopt},
        {"https://exa mple.com/", std::nullopt},
        {"https://b\xc3\xbc" "cher.de/", std::nullopt},
        {"https://b%C3%BCcher.de/", std::nullopt},
        {"ftp://example.com/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"example.com/path", std::nullopt},
        {"/absolute/path", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(href_of(c.text), c.href);
    }
}

TEST(WebUrl, TheOriginIsSchemeHostAndPort) {
    const std::optional<WebUrl> url = parse_web_url("https://Example.com/state");
    // Ends the test on a refusal, since reading an empty optional through -> is undefined.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->origin(), (Origin{"https", "example.com", 443}));
    EXPECT_EQ(parse_web_url("https://example.com:8443/x")->origin().port, 8443);
    // No port is written, so 80 has to come from the http scheme.
    EXPECT_EQ(parse_web_url("http://example.com/x")->origin(), (Origin{"http", "example.com", 80}));
}

TEST(WebUrl, PercentEncodingKeepsOnlyUnreservedAscii) {
    EXPECT_EQ(percent_encode("sha256-tree-v2:ab"), "sha256-tree-v2%3Aab");
    EXPECT_EQ(percent_encode("a~b_c.d-e Z/"), "a~b_c.d-e%20Z%2F");
    // A lone byte above ASCII becomes one escape with uppercase digits.
    EXPECT_EQ(percent_encode_byte(0xE9), "%E9");
    EXPECT_EQ(percent_encode_byte('{'), "%7B");
}

}  // namespace
}  // namespace plumewise::foundation::http
