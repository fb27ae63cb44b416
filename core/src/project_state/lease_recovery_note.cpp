/*
 * Records a recovery folder in every marker of a lease, replacing any such line already there, so
 * that each marker names one folder.
 */
#include "plumewise/core/project_state/lease_recovery_note.hpp"

#include <sstream>
#include <string>

#include "model/atomic_file_io.hpp"
#include "model/read_text_file.hpp"

namespace plumewise::core {

namespace {

constexpr std::string_view kRecoveryKey = "recovery = ";

std::string without_recovery_line(const std::string& marker) {
    std::istringstream lines(marker);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        // Each kept line is given a newline, even a last one that lacked it, so the recovery line
        // appended by the caller starts on its own line.
        if (!line.starts_with(kRecoveryKey)) kept += line + "\n";
    }
    return kept;
}

}  // namespace

void note_recovery_folder(const WriterLease& lease, const std::filesystem::path& folder) {
    for (const std::filesystem::path& marker : lease.marker_paths()) {
        const std::string text =
            without_recovery_line(read_text_file(marker)) + std::string(kRecoveryKey) + folder.string() + "\n";
        write_file_atomic_or_io(marker, text);
    }
}

}  // namespace plumewise::core
