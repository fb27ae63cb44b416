#include "plumewise/foundation/http/url.hpp"

#include <gtest/gtest.h>

namespace plumewise::foundation::http {
namespace {

TEST(HttpUrl, RedactHidesUserInformationOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://user:secret@example.com/a/b?q=1", "https://***@example.com/a/b?q=1"},
        {"https://token@example.com", "https://***@example.com"},
        {"http://u:p%40ss@127.0.0.1:8080", "http://***@127.0.0.1:8080"},
        {"https://user:p@ss@example.com/x", "https://***@example.com/x"},  // a raw "@" in the password
        {"https://example.com/path@not-userinfo", "https://example.com/path@not-userinfo"},
        {"https://example.com?mail=a@b", "https://example.com?mail=a@b"},
        {"git@github.com:owner/repo.git", "git@github.com:owner/repo.git"},  // no "://": shown as it is
        {"", ""},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(redact_url(url), shown) << url;
        std::string key = shown;
        if (const auto stars = key.find("***@"); stars != std::string::npos) key.erase(stars, 4);
        EXPECT_EQ(without_userinfo(url), key) << url;
    }
    EXPECT_EQ(url_userinfo("https://user:secret@example.com/"), "user:secret");
    EXPECT_EQ(url_userinfo("https://example.com/"), "");
    EXPECT_EQ(hide_secret("pw: pwpw, p w", "pw"), "***: ******, p w");
    EXPECT_EQ(hide_secret("nothing hidden", ""), "nothing hidden");
}

TEST(HttpUrl, OriginsCompareSchemeHostAndPort) {
    EXPECT_EQ(origin_of("https://Example.COM/x"), origin_of("https://example.com:443/y?z"));
    EXPECT_NE(origin_of("http://example.com/"), origin_of("https://example.com/"));
    EXPECT_NE(origin_of("http://127.0.0.1:8080/"), origin_of("http://127.0.0.1:8081/"));
    EXPECT_EQ(origin_of("http://u:p@example.com/")->text(), "http://example.com");
    EXPECT_EQ(origin_of("https://example.com:8443/a")->text(), "https://example.com:8443");
    EXPECT_EQ(origin_of("git://example.com/r.git")->scheme, "git");
    EXPECT_FALSE(origin_of("not a url"));
    EXPECT_FALSE(origin_of("/relative/path"));
}

}  // namespace
}  // namespace plumewise::foundation::http
