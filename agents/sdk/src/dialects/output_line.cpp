#include "plumewise/agents/sdk/dialects/output_line.hpp"

#include <nlohmann/json.hpp>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::dialects {

// Most text lines can't be JSON, and a failed parse costs far more than this look (agents print
// millions of lines).
bool may_be_json_line(std::string_view line) {
    std::size_t first = 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t' || line[first] == '\r' || line[first] == '\n')) {
        ++first;
    }
    if (first == line.size()) return false;
    const std::string_view rest = line.substr(first);
    switch (rest.front()) {
        case '{': case '[': case '"': case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6':
        case '7': case '8': case '9':
            return true;
        case 't': return rest.starts_with("true");
        case 'f': return rest.starts_with("false");
        case 'n': return rest.starts_with("null");
        default: return false;
    }
}

ClassifiedLine classify_output_line(std::string_view bytes) {
    const std::string_view line = events::without_line_ending(bytes);
    if (!foundation::text::is_valid_utf8(line)) return events::RawBytes{{line.begin(), line.end()}};
    // The JSON parser would skip a byte-order mark; an agent's line that starts with one is text.
    if (line.starts_with("\xEF\xBB\xBF") || !may_be_json_line(line)) return events::RawLine{std::string(line)};
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) return events::RawLine{std::string(line)};
    return events::JsonLine{std::move(value)};
}

}  // namespace plumewise::agents::sdk::dialects
