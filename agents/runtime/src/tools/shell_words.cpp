/*
 * Splits a command line into words by shell quoting rules in one pass, without expanding variables
 * or patterns. Quoted and bare pieces that touch join up, so a'b c'd gives the single word ab cd.
 * An unclosed quote yields nullopt, and blank text yields an empty list.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/runtime/tools/command_tools.hpp"

namespace plumewise::agents::runtime::tools {

namespace {

bool separates(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::optional<std::vector<std::string>> split_shell_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;  // quotes make a word even when it stays empty
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (separates(c)) {
            if (in_word) words.push_back(std::move(word));
            // The move above leaves the string's content unspecified, so it has to be cleared
            // before the next word starts.
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\\') {
            // A backslash at the very end has nothing to quote and stays itself.
            word += i + 1 < text.size() ? text[++i] : c;
        } else if (c == '\'') {
            // A backslash has no meaning inside single quotes, so the next single quote closes the
            // piece.
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(text.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Inside double quotes a backslash escapes just a double quote or another
                // backslash; in "a\nb" it is kept as an ordinary character.
                if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
                word += text[i];
            }
            if (i >= text.size()) return std::nullopt;
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

}  // namespace plumewise::agents::runtime::tools
