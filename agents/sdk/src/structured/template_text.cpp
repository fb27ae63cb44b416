/*
 * Fills {{name}} slots in a text from a list of name and value pairs, and escapes text so that its
 * brace pairs survive that rendering. The renderer walks the template once from left to right and
 * appends values without scanning them again, so a value that itself contains {{x}} comes out
 * unchanged. Escaping puts a backslash before each brace pair, and the renderer drops that
 * backslash again.
 */
#include "plumewise/agents/sdk/structured/template_text.hpp"

#include <algorithm>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::structured {

namespace {

// The reference points into variables, which must outlive its use; of two pairs with the same
// name, the first wins.
const std::string& lookup(const TemplateVariables& variables, std::string_view name) {
    const auto found =
        std::find_if(variables.begin(), variables.end(), [&](const auto& variable) { return variable.first == name; });
    if (found == variables.end()) throw TemplateSlotMissing(std::string(name));
    return found->second;
}

}  // namespace

std::string render_template(std::string_view text, const TemplateVariables& variables) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("\\{{") || rest.starts_with("\\}}")) {
            out += rest.substr(1, 2);
            at += 3;
        } else if (rest.starts_with("{{")) {
            const std::size_t closing = rest.find("}}", 2);
            if (closing == std::string_view::npos) {
                // With no closing pair ahead the braces are plain text; moving on by one character
                // makes "{{a" come out as "{{a".
                out += '{';
                at += 1;
                continue;
            }
            out += lookup(variables, foundation::text::trim_unicode_white_space(rest.substr(2, closing - 2)));
            // closing counts from the start of rest: in "{{ x }}!" it is 5, the name is cut from "
            // x ", and at moves on by 7.
            at += closing + 2;
        } else {
            out += rest.front();
            at += 1;
        }
    }
    return out;
}

std::string escape_template_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("{{") || rest.starts_with("}}")) {
            out += '\\';
            out += rest.substr(0, 2);
            at += 2;
        } else {
            out += rest.front();
            at += 1;
        }
    }
    return out;
}

std::string to_pretty_json(const nlohmann::json& value) {
    // Invalid UTF-8 inside a string is replaced here, where the library's default handler would
    // throw.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace plumewise::agents::sdk::structured
