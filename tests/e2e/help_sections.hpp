#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace plumewise::e2e {

/// The lines of the help section that starts with the line `heading`, up to the next empty line.
inline std::vector<std::string> section(const std::string& text, const std::string& heading) {
    std::istringstream lines(text);
    std::vector<std::string> body;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (inside && line.empty()) break;
        if (inside) body.push_back(line);
        if (line == heading) inside = true;
    }
    return body;
}

/// The first word of each line.
inline std::vector<std::string> first_words(const std::vector<std::string>& lines) {
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        std::istringstream row(line);
        std::string word;
        row >> word;
        words.push_back(word);
    }
    return words;
}

}  // namespace plumewise::e2e
