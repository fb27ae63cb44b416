#include "plumewise/framework/command/framework_error.hpp"

#include <cstdio>

namespace plumewise::framework::command {

std::string format_framework_error(const FrameworkError& error) {
    std::string text = "error[" + error.code + "]: " + error.message + "\n";
    if (error.hint) text += "  hint: " + *error.hint + "\n";
    return text;
}

void print_framework_error(const FrameworkError& error) {
    // One write under the stream's lock keeps the two lines of an error together.
    const std::string text = format_framework_error(error);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void print_framework_errors(const std::vector<FrameworkError>& errors) {
    for (const FrameworkError& error : errors) print_framework_error(error);
}

}  // namespace plumewise::framework::command
