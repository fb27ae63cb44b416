/*
 * Checks a value type that wraps nlohmann::json: copies are independent, equality goes by content,
 * and null tests and dumps work without naming the wrapped type.
 */
#include "plumewise/foundation/json/json_value.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace plumewise::foundation::json {
namespace {

TEST(JsonValue, HoldsItsOwnCopyAndComparesByValue) {
    JsonValue value = nlohmann::json{{"name", "reader"}};
    JsonValue copy = value;
    // Writing through get() on the copy must leave the original alone; shared storage would change
    // both.
    copy.get()["name"] = "writer";
    EXPECT_EQ(value.get(), (nlohmann::json{{"name", "reader"}}));
    EXPECT_FALSE(value == copy);
    copy = value;
    EXPECT_TRUE(value == copy);
    EXPECT_TRUE(JsonValue() == JsonValue(nullptr));
}

TEST(JsonValue, AnswersForItsValueWithoutTheCallerNamingIt) {
    struct Case {
        const char* name;
        JsonValue value;
        bool null;
        const char* text;
        // A plain nlohmann::json, so the comparison below covers JsonValue against the wrapped
        // type and not only against itself.
        nlohmann::json same;
    };
    const Case cases[] = {
        {"the default", JsonValue(), true, "null", nullptr},
        {"an empty object", JsonValue::object(), false, "{}", nlohmann::json::object()},
        {"a number", nlohmann::json(4), false, "4", 4},
        {"a flag", nlohmann::json(true), false, "true", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(each.value.is_null(), each.null);
        EXPECT_EQ(each.value.dump(), each.text);
        EXPECT_TRUE(each.value == each.same);
    }
    // A number is not the text of that number, nor an empty object null.
    EXPECT_FALSE(JsonValue(nlohmann::json(4)) == "4");
    // Empty is not null: {} and null stay different in equality as in is_null().
    EXPECT_FALSE(JsonValue::object() == nullptr);
}

}  // namespace
}  // namespace plumewise::foundation::json
