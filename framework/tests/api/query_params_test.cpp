/*
 * Reads one query parameter per target and compares the value, or the refusal turned into text,
 * with a single expected string.
 */
#include "plumewise/framework/api/query_params.hpp"

#include <gtest/gtest.h>

#include "request_fixture.hpp"

namespace plumewise::framework::api {
namespace {

using testing::make_request;

// The value of `name` in the query of `target`, or the plain-text answer that refuses it.
std::string read_or_answer(std::string_view target, std::string_view name) {
    const Request request = make_request("GET", target);
    try {
        // Building the reader and looking up the name both stand inside the try, so a refusal by
        // either becomes text.
        return QueryParams(request).value(name).value_or("(absent)");
    } catch (const ApiError& refusal) {
        const Response answer = refusal.response();
        return std::to_string(answer.status) + " " + answer.body;
    }
}

TEST(QueryParams, ReadsAValueAndRefusesAQueryItCannotTrust) {
    // A repeated field is refused instead of picking one value. The byte FF cannot occur in UTF-8.
    const struct {
        std::string_view target;
        std::string_view expected;
    } cases[] = {
        {"/skills?q=a%20b", "a b"},
        {"/skills", "(absent)"},
        {"/skills?other=1", "(absent)"},
        {"/skills?q=1&q=2", "400 Failed to read the query string: duplicate field `q`"},
        {"/skills?q=%ff", "400 Failed to read the query string: the query is not valid percent-encoded UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_or_answer(c.target, "q"), c.expected) << c.target;
}

}  // namespace
}  // namespace plumewise::framework::api
