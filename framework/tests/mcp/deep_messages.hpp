/*
 * Builds JSON texts nested 200,000 levels deep, each with a label that tests can print on failure.
 */
#pragma once

#include <string>
#include <vector>

namespace plumewise::framework::testing {

struct DeepMessage {
    const char* what;
    std::string text;
};

// initialize requests whose nesting, far below the size cap, once exhausted the stack.
inline std::vector<DeepMessage> deep_initialize_messages() {
    constexpr std::size_t kLevels = 200'000;
    const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)";
    // Balanced, so the text is well-formed JSON of 400,000 bytes and only its depth is unusual.
    const std::string arrays = std::string(kLevels, '[') + std::string(kLevels, ']');
    std::string objects;
    for (std::size_t i = 0; i < kLevels; ++i) objects += R"({"a":)";
    // The innermost value is 0; with two levels the text would be {"a":{"a":0}}.
    objects += "0" + std::string(kLevels, '}');
    return {
        {"deep params", head + arrays + "}"},
        {"deep object params", head + objects + "}"},
        {"deep params never closed", head + std::string(kLevels, '[')},
        {"deep id", R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":)" + arrays + "}"},
        {"deep array message", arrays},
    };
}

}  // namespace plumewise::framework::testing
