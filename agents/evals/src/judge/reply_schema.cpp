/*
 * Builds the draft-07 JSON schema that a judge's reply must match, from the list of criteria it
 * grades. Two fragments are made per criterion: one describes a complete graded item, the other
 * demands that an item with that name is present. The final object combines them.
 */
#include "plumewise/agents/evals/judge/reply_schema.hpp"

namespace plumewise::agents::evals::judge {

namespace {

using Json = nlohmann::json;

Json answer_schema(const Criterion& criterion) {
    if (criterion.kind == CriterionKind::Bool) return {{"type", "boolean"}};
    return {{"maximum", criterion.scale}, {"minimum", 1}, {"type", "integer"}};
}

Json item_schema(const Criterion& criterion) {
    return {{"additionalProperties", false},
            {"properties",
             {{"answer", answer_schema(criterion)},
              {"name", {{"const", criterion.name}}},
              {"reasoning", {{"type", "string"}}}}},
            {"required", Json::array({"name", "reasoning", "answer"})},
            {"type", "object"}};
}

// The oneOf on the items cannot notice a criterion left out, since two items may match the same
// branch. This clause fails unless some item carries the name.
Json presence_schema(const Criterion& criterion) {
    return {{"contains",
             {{"properties", {{"name", {{"const", criterion.name}}}}},
              {"required", Json::array({"name"})},
              {"type", "object"}}}};
}

}  // namespace

Json judge_reply_schema(std::span<const Criterion> criteria) {
    Json items = Json::array();
    Json presence = Json::array();
    for (const Criterion& criterion : criteria) {
        items.push_back(item_schema(criterion));
        presence.push_back(presence_schema(criterion));
    }
    // With criteria a and b, two items are required and both names must occur, so a reply grading
    // a twice fails for want of b. Names should be distinct, as an item fitting two oneOf branches
    // is rejected.
    const Json criteria_schema = {{"allOf", std::move(presence)},
                                  {"items", {{"oneOf", std::move(items)}}},
                                  {"maxItems", criteria.size()},
                                  {"minItems", criteria.size()},
                                  {"type", "array"}};
    return {{"$schema", "http://json-schema.org/draft-07/schema#"},
            {"additionalProperties", false},
            {"properties", {{"criteria", criteria_schema}, {"notes", {{"type", "string"}}}}},
            {"required", Json::array({"criteria"})},
            {"type", "object"}};
}

}  // namespace plumewise::agents::evals::judge
