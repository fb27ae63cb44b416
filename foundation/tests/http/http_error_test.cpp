#include <gtest/gtest.h>

#include "plumewise/foundation/http/http_error.hpp"

namespace plumewise::foundation::http {
namespace {

TEST(HttpError, TextsNameTheUrlWhenThereIsOne) {
    struct Case {
        HttpError::Kind kind;
        std::string url, detail, text;
    };
    for (const Case& item : {
             Case{HttpError::Kind::Transport, "https://example.com/a", "reset", "request to https://example.com/a failed: reset"},
             Case{HttpError::Kind::Transport, "", "cannot load libcurl: gone", "cannot load libcurl: gone"},
             Case{HttpError::Kind::Timeout, "https://example.com/a", "slow", "request to https://example.com/a timed out: slow"},
         }) {
        EXPECT_EQ(HttpError(item.kind, item.url, item.detail).what(), item.text);
    }
}

TEST(HttpError, OnlyAFailureOfTheArrivingBodyIsABodyFailure) {
    HttpError trickled(HttpError::Kind::Timeout, "u", "d", HttpError::Limit::LowSpeed);
    EXPECT_FALSE(trickled.is_body_failure()) << "no answer had begun: the request failed";
    trickled.set_answer_status(200);
    EXPECT_TRUE(trickled.is_body_failure());
    EXPECT_TRUE(HttpError(HttpError::Kind::TooLarge, "u", "d").is_body_failure());
    EXPECT_TRUE(HttpError(HttpError::Kind::WriteFailed, "u", "d").is_body_failure());
    EXPECT_FALSE(HttpError(HttpError::Kind::Connect, "u", "d").is_body_failure());
}

}  // namespace
}  // namespace plumewise::foundation::http
