/*
 * Turns a request body into one JSON object or throws an ApiError refusal. The body passes the
 * content type check (415), the size cap (413), the bounded parse (400, or 422 when nested too
 * deep), the search for repeated members and the reshaping into an object (both 422). JsonFields
 * then looks up single members and words the refusals for those that do not fit.
 */
#include "plumewise/framework/api/json_body.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "plumewise/foundation/json/bounded_json.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::api {

namespace {

using nlohmann::json;

constexpr std::string_view kMalformed = "Invalid JSON in request body: ";
constexpr std::string_view kMisfit = "Request body does not fit the expected fields: ";

std::string lower_trimmed(std::string_view text) {
    return foundation::text::to_lower_ascii(foundation::text::trim_ascii_white_space(text));
}

// nlohmann keeps the last of two members with one name; the body reader refuses them instead, so
// a second pass over the events of the text, already known to be JSON, looks for repeats.
class DuplicateMemberCheck : public json::json_sax_t {
public:
    // The first repeated name met; unset when each object's names are distinct.
    std::optional<std::string> duplicate;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Each open object has its own set of names, so {"a":{"a":1}} passes while {"a":1,"a":2} is
    // caught at the second "a".
    bool start_object(std::size_t) override {
        open_.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        if (open_.back().insert(name).second) return true;
        duplicate = name;
        // Returning false ends the parse, so only the first repeat is reported.
        return false;
    }
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::vector<std::set<std::string>> open_;
};

// Accepts an object as it is, null as an empty object where the rules allow it, and an array by
// position where the rules name its members; everything else is a 422.
json as_object(json body, const JsonBodyRules& rules) {
    if (body.is_object()) return body;
    if (body.is_null() && rules.allow_null) return json::object();
    if (body.is_array() && !rules.array_members.empty()) {
        if (body.size() > rules.array_members.size()) {
            throw ApiError::refusal(422, std::string(kMisfit) + "expected at most " +
                                         std::to_string(rules.array_members.size()) + " elements");
        }
        json object = json::object();
        // A shorter array leaves the later members absent rather than null: with the names x and
        // y, [1] becomes {"x":1} and [] becomes {}.
        for (std::size_t i = 0; i < body.size(); ++i) object[rules.array_members[i]] = std::move(body[i]);
        return object;
    }
    throw ApiError::refusal(422, std::string(kMisfit) + "expected a JSON object");
}

}  // namespace

bool is_json_content_type(std::string_view content_type) {
    // Parameters such as "; charset=utf-8" are cut off first; without a semicolon, find gives npos
    // and substr keeps the whole text.
    const std::string media = lower_trimmed(content_type.substr(0, content_type.find(';')));
    if (!media.starts_with("application/")) return false;
    const std::string_view subtype = std::string_view(media).substr(std::string_view("application/").size());
    // The size check turns away a bare "+json" with nothing before the suffix.
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

json parse_json_body(const Request& request, const JsonBodyRules& rules) {
    const std::optional<std::string> content_type = request.header("Content-Type");
    if (!content_type || !is_json_content_type(*content_type)) {
        throw ApiError::refusal(415, "Request body must be JSON: expected the content type application/json");
    }
    // Checked before parsing, so an oversized body costs no parse; a body of exactly the cap
    // passes.
    if (request.body.size() > rules.cap) {
        throw ApiError::refusal(413, "Request body is too large: the limit is " + std::to_string(rules.cap) + " bytes");
    }
    json body;
    try {
        body = foundation::json::parse_bounded_json(request.body);
    } catch (const foundation::json::JsonInputError& error) {
        // Too deep is well-formed JSON that does not fit, like the other 422 refusals.
        if (error.kind() == foundation::json::JsonInputError::Kind::TooDeep)
            throw ApiError::refusal(422, std::string(kMisfit) + error.what());
        throw ApiError::refusal(400, std::string(kMalformed) + error.what());
    }
    DuplicateMemberCheck check;
    // The result can be ignored: the text has already parsed once, and a repeat is read from the
    // check itself. This must run on the raw text, as the parsed body no longer shows repeats.
    json::sax_parse(request.body, &check);
    if (check.duplicate) throw ApiError::refusal(422, std::string(kMisfit) + "duplicate field `" + *check.duplicate + "`");
    return as_object(std::move(body), rules);
}

// A null pointer means the member is absent; a member that is present with the value null gives a
// pointer to a JSON null, so callers can tell the two apart.
const json* JsonFields::find(std::string_view name) const {
    const auto found = object_.find(name);
    return found == object_.end() ? nullptr : &*found;
}

// Always throws, so wrong_type and out_of_range, which end here, never return to their caller
// either.
void JsonFields::refuse(const std::string& detail) { throw ApiError::refusal(422, std::string(kMisfit) + detail); }

void JsonFields::wrong_type(std::string_view name, std::string_view expected) {
    refuse("invalid type for field `" + std::string(name) + "`: expected " + std::string(expected));
}

void JsonFields::out_of_range(std::string_view name) {
    refuse("field `" + std::string(name) + "` is out of range");
}

}  // namespace plumewise::framework::api
