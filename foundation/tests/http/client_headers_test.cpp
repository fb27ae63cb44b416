#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "plumewise/foundation/http/client.hpp"
#include "plumewise/foundation/http/header_text.hpp"
#include "plumewise/testing/http_server.hpp"

namespace plumewise::foundation::http {
namespace {

using testing::TestHttpServer;

TEST(HttpHeaderText, ValuesMayHoldTabsButNoOtherControlCharacter) {
    const std::pair<std::string, bool> values[] = {
        {"", true}, {"W/\"abc\"", true}, {"a\tb", true}, {"caf\xc3\xa9", true},
        {"a\r\nX-Injected: 1", false}, {"a\nb", false}, {"a\rb", false}, {std::string("a\0b", 3), false}, {"a\x7f", false},
    };
    for (const auto& [value, valid] : values) EXPECT_EQ(is_valid_header_value(value), valid) << value;

    const std::pair<std::string, bool> names[] = {
        {"If-None-Match", true}, {"X_a.b~1", true}, {"", false}, {"X Y", false}, {"X:Y", false}, {"X\r\nY", false}, {"X\tY", false},
    };
    for (const auto& [name, valid] : names) EXPECT_EQ(is_valid_header_name(name), valid) << name;
}

TEST(HttpClient, RefusesHeadersThatWouldBreakTheirLineBeforeSendingAnything) {
    TestHttpServer server;
    std::mutex mutex;
    std::atomic<int> requests{0};
    std::string received;
    server.routes().Get("/x", [&](const httplib::Request& request, httplib::Response& response) {
        ++requests;
        std::lock_guard lock(mutex);
        received = request.get_header_value("If-None-Match");
        response.set_content("ok", "text/plain");
    });
    server.start();
    const Client client(ClientOptions{.user_agent = "plumewise/test"});

    struct Case {
        Header header;
        std::string detail;
    };
    const Case refused[] = {
        {{"If-None-Match", "\"v1\"\r\nX-Injected: 1"}, "the value of header 'If-None-Match' holds a control character"},
        {{"X-Key", "secret\nvalue", true}, "the value of header 'X-Key' holds a control character"},
        {{"X\r\nInjected", "1"}, "a header name must be a token, not \"X\\r\\nInjected\""},
    };
    for (const Case& item : refused) {
        try {
            client.send(Request{.url = server.url("/x"), .headers = {item.header}});
            ADD_FAILURE() << "sent " << item.header.name;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::InvalidHeader);
            EXPECT_EQ(error.detail(), item.detail);
            EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(requests.load(), 0);

    EXPECT_EQ(client.send(Request{.url = server.url("/x"), .headers = {{"If-None-Match", "\"a\tb\""}}}).status, 200);
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, "\"a\tb\"");
}

}  // namespace
}  // namespace plumewise::foundation::http
