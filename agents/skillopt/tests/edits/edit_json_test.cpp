/*
 * Checks both directions between edits and JSON, and the two ways of reading. patch_from_json is
 * strict and throws on a bad element, while read_reply_edits drops bad elements and keeps the rest
 * in order.
 */
#include "plumewise/agents/skillopt/edits/edit_json.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::skillopt::edits {
namespace {

// An absent member is written as null instead of being left out, and a whole-number impact keeps
// its decimal point.
TEST(EditJson, WritesAllFourKeysInOrder) {
    const Edit edit{.op = EditOp::InsertAfter, .target = "anchor", .content = std::nullopt, .impact = 1};
    EXPECT_EQ(edit_to_json(edit).dump(), R"({"op":"insert_after","target":"anchor","content":null,"impact":1.0})");
    EXPECT_EQ(patch_to_json({}).dump(), "[]");
}

TEST(EditJson, ReadsObjectsAndFourValueArraysBack) {
    const Patch patch = {{.op = EditOp::Delete, .target = "x", .content = {}, .impact = -0.25},
                         {.op = EditOp::Append, .target = {}, .content = "more", .impact = 2}};
    // Goes through dumped text rather than the JSON value itself, so number formatting is part of
    // the round trip.
    EXPECT_EQ(patch_from_json(nlohmann::json::parse(patch_to_json(patch).dump())), patch);
    const Edit from_array = edit_from_json(nlohmann::json::parse(R"(["replace", "a", "b", 3])"));
    EXPECT_EQ(from_array, (Edit{.op = EditOp::Replace, .target = "a", .content = "b", .impact = 3.0}));
    EXPECT_THROW(patch_from_json(nlohmann::json::parse(R"([{"op": "append"}])")), foundation::json::JsonReadError);
}

// Three of eight elements survive. An array must hold exactly four values, and an object needs an
// impact and a known operation. The delete with a null target is kept, because reading does not
// check whether an operation has what it needs; apply_edit reports that later as MissingTarget.
TEST(ReadReplyEdits, KeepsOnlyTheValidElementsInOrder) {
    const auto elements = nlohmann::json::parse(R"([
        "append this",
        {"op": "append", "content": "no impact"},
        {"op": "append", "content": "first", "impact": 1, "why": "unknown keys pass"},
        {"op": "rewrite", "content": "unknown op", "impact": 1},
        ["replace", "a", "b", 0.5],
        ["replace", "a", "b"],
        ["replace", "a", "b", 0.5, "extra"],
        {"op": "delete", "target": null, "content": null, "impact": 2}
    ])");
    const Patch edits = read_reply_edits(elements.get<std::vector<nlohmann::json>>());
    ASSERT_EQ(edits.size(), 3U);
    EXPECT_EQ(edits[0].content, "first");
    EXPECT_EQ(edits[0].impact, 1.0);
    EXPECT_EQ(edits[1].op, EditOp::Replace);
    EXPECT_EQ(edits[2], (Edit{.op = EditOp::Delete, .target = {}, .content = {}, .impact = 2}));
    EXPECT_TRUE(read_reply_edits({}).empty());
}

}  // namespace
}  // namespace plumewise::agents::skillopt::edits
