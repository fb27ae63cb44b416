#include "plumewise/core/model/scoped_skill_path.hpp"

#include <iterator>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;

std::string skill_id_text_of_file(const fs::path& skills_folder, const fs::path& skill_file,
                                  const std::set<fs::path>& skill_folders) {
    const fs::path folder = skill_file.parent_path();
    const std::string name = foundation::text::to_utf8_lossy(folder.filename().native());
    const fs::path relative = skill_file.lexically_relative(skills_folder);
    if (std::distance(relative.begin(), relative.end()) != 3 || *relative.begin() == "..") return name;
    const fs::path scope_folder = folder.parent_path();
    if (skill_folders.contains(scope_folder)) return name;
    return foundation::text::to_utf8_lossy(scope_folder.filename().native()) + "/" + name;
}

}  // namespace plumewise::core::model
