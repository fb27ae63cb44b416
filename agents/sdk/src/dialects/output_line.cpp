#include "plumewise/agents/sdk/dialects/output_line.hpp"

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::dialects {

// Most text lines can't be JSON, and a failed parse costs far more than this look (agents print
// millions of lines).
bool may_be_json_line(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    const char c = line[first];
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n';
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
