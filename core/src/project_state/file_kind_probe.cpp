#include "plumewise/core/project_state/file_kind_probe.hpp"

#include "plumewise/core/project_state/managed_entry.hpp"

namespace plumewise::core::project_state {

namespace {

// POSIX has no reparse points: a link is all there is to tell from a folder.
class SystemFileKindProbe final : public FileKindProbe {
public:
    EntryKind kind_of(const std::filesystem::path& path) const override {
        const std::optional<std::filesystem::file_type> type = own_file_type(path);
        if (!type) return EntryKind::Missing;
        switch (*type) {
        case std::filesystem::file_type::directory:
            return EntryKind::Directory;
        case std::filesystem::file_type::regular:
            return EntryKind::File;
        case std::filesystem::file_type::symlink:
            return EntryKind::SymbolicLink;
        default:
            return EntryKind::Other;
        }
    }
};

}  // namespace

const FileKindProbe& system_file_kind_probe() {
    static const SystemFileKindProbe probe;
    return probe;
}

}  // namespace plumewise::core::project_state
