/*
 * Turns edits and patches into JSON and back. Writing and reading share one table of operation
 * names, so a name written by one side is known to the other. Reading comes in two strengths:
 * patch_from_json lets a read error reach its caller, while read_reply_edits drops the failing
 * element and keeps the rest.
 */
#include "plumewise/agents/skillopt/edits/edit_json.hpp"

#include <string_view>

#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::skillopt::edits {
namespace {

namespace json_input = foundation::json;

const json_input::EnumNames<EditOp>& op_names() {
    static const json_input::EnumNames<EditOp> names({{EditOp::Append, "append"},
                                                      {EditOp::InsertAfter, "insert_after"},
                                                      {EditOp::Replace, "replace"},
                                                      {EditOp::Delete, "delete"}});
    return names;
}

// An absent value is written as null, which keeps the key in place and stays distinct from an
// empty string.
nlohmann::ordered_json or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json edit_to_json(const Edit& edit) {
    return {{"op", op_names().name(edit.op)},
            {"target", or_null(edit.target)},
            {"content", or_null(edit.content)},
            {"impact", edit.impact}};
}

nlohmann::ordered_json patch_to_json(const Patch& patch) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Edit& edit : patch) array.push_back(edit_to_json(edit));
    return array;
}

// Whether the operation has the target or content it needs is not checked here; apply_edit answers
// that with MissingTarget or MissingContent.
Edit edit_from_json(const nlohmann::json& value) {
    Edit edit;
    json_input::RecordReader record(value, "struct Edit");
    record.required("op", edit.op, [](const nlohmann::json& name) { return op_names().read(name); });
    record.optional("target", edit.target);
    record.optional("content", edit.content);
    record.required("impact", edit.impact, json_input::as_double);
    record.read();
    return edit;
}

Patch patch_from_json(const nlohmann::json& value) { return json_input::list_of(edit_from_json)(value); }

Patch read_reply_edits(const std::vector<nlohmann::json>& elements) {
    Patch edits;
    for (const nlohmann::json& element : elements) {
        // The try is inside the loop, so if the second of three elements raises JsonReadError, the
        // first and third are still returned in order.
        try {
            edits.push_back(edit_from_json(element));
        } catch (const json_input::JsonReadError&) {
            // The optimizer's reply is advice: a malformed proposal is simply not one.
        }
    }
    return edits;
}

}  // namespace plumewise::agents::skillopt::edits
