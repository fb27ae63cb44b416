/*
 * Upper-cases an application name and turns '-' and '.' into '_', so "my-app.x" gives "MY_APP_X";
 * an empty name gives an empty prefix.
 */
#include <cctype>

#include "plumewise/framework/self_install/self_install.hpp"

namespace plumewise::framework::self_install {

std::string app_env_prefix(std::string_view app_name) {
    std::string prefix;
    prefix.reserve(app_name.size());
    for (const char c : app_name) {
        // The unsigned cast matters because toupper is undefined for negative values other than
        // EOF.
        prefix += (c == '-' || c == '.') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return prefix;
}

}  // namespace plumewise::framework::self_install
