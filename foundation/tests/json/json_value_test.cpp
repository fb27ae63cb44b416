#include "plumewise/foundation/json/json_value.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace plumewise::foundation::json {
namespace {

TEST(JsonValue, HoldsItsOwnCopyAndComparesByValue) {
    JsonValue value = nlohmann::json{{"name", "reader"}};
    JsonValue copy = value;
    copy.get()["name"] = "writer";
    EXPECT_EQ(value.get(), (nlohmann::json{{"name", "reader"}}));
    EXPECT_FALSE(value == copy);
    copy = value;
    EXPECT_TRUE(value == copy);
    EXPECT_TRUE(JsonValue() == JsonValue(nullptr));
}

}  // namespace
}  // namespace plumewise::foundation::json
