#include "plumewise/core/model/zip_url_origin.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/model/origin_toml.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "service_error_text.hpp"

namespace plumewise::core::model {
namespace {

TEST(ZipUrlOrigin, UserInformationIsRefusedWithTheUrlShownRedacted) {
    struct Case {
        std::string url;
        std::optional<std::string> shown;  // none: accepted
    };
    const Case cases[] = {
        {"https://alice@host/skill.zip", "https://***@host/skill.zip"},
        {"https://alice:s3cretpw@host/skill.zip", "https://***@host/skill.zip"},
        {"http://:pw@127.0.0.1:9/x.zip", "http://***@127.0.0.1:9/x.zip"},
        {"https://a:p@ss@host/x.zip", "https://***@host/x.zip"},
        {"https://host/alice:s3cretpw@x/skill.zip", std::nullopt},
        {"https://host/skill.zip?token=user:pw@x", std::nullopt},
        {"https://host:8443/skill.zip", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<std::string> refusal = zip_url_refusal(c.url);
        if (!c.shown) {
            EXPECT_EQ(refusal, std::nullopt);
            EXPECT_EQ(make_zip_url_origin(c.url).url, c.url);
            continue;
        }
        const std::string expected = "ZIP URLs may not carry a user name or password ('" + *c.shown +
                                     "'); give credentials through a repository's auth settings instead";
        EXPECT_EQ(refusal, expected);
        EXPECT_EQ(test::service_error_text([&] { make_zip_url_origin(c.url); }), "Validation error: " + expected);
    }
}

TEST(ZipUrlOrigin, AProjectFileEntryWithAPasswordIsRefusedWithoutShowingIt) {
    ::toml::table document = toml::parse_toml("origin = { type = \"zip-url\", url = \"https://u:hunter2@h/x.zip\" }");
    try {
        read_origin(toml::Node(*document.get("origin")));
        ADD_FAILURE() << "accepted";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
        EXPECT_NE(toml::read_problem(error).find("may not carry a user name or password ('https://***@h/x.zip')"),
                  std::string::npos)
            << error.what();
        EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace plumewise::core::model
