#include "plumewise/foundation/files/sorted_listing.hpp"

#include <algorithm>

namespace plumewise::foundation::files {

namespace fs = std::filesystem;

std::vector<fs::directory_entry> sorted_entries(const fs::path& folder, std::error_code& error) {
    std::vector<fs::directory_entry> entries;
    error.clear();
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) entries.push_back(*it);
    // Names compare as their bytes: the character traits of std::string compare as unsigned.
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename().native() < b.path().filename().native();
    });
    return entries;
}

}  // namespace plumewise::foundation::files
