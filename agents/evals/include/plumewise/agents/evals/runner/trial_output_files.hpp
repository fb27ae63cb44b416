#pragma once

// A trial's stdout.txt and trace.jsonl written while its agent runs, so that a large output is
// never held whole: the bytes go to temporary files in the trial's folder, which become the two
// files only when the trial's files are written. Until then no reader takes them for a trial's.
// Their names carry the run's process (foundation::files::owned_temp_names), so that what a
// killed run left can be told from what a running one still writes.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "plumewise/foundation/files/atomic_file.hpp"

namespace plumewise::agents::evals::runner {

class TrialOutputFiles {
public:
    /// Creates `trial_dir` with its parents and the two temporary files. Throws
    /// std::filesystem::filesystem_error.
    explicit TrialOutputFiles(const std::filesystem::path& trial_dir);

    /// Buffered; a failure to write is kept for commit, and nothing more is written after it.
    void append_stdout(std::string_view bytes) { append(stdout_, bytes); }
    void append_trace(std::string_view bytes) { append(trace_, bytes); }
    /// The standard output written so far goes; what follows starts the file anew.
    void clear_stdout();

    /// The trace as written so far, read back from its temporary file; empty after a failure.
    std::string trace_text();

    /// Renames both into place (stdout.txt first). Throws the first failure to write, or
    /// std::filesystem::filesystem_error. Dropped uncommitted, the temporary files are removed.
    void commit();

private:
    struct File {
        std::unique_ptr<foundation::files::AtomicFile> file;
        std::string buffer;
    };

    void append(File& file, std::string_view bytes);
    void flush(File& file);
    void write(File& file, std::string_view bytes);

    std::filesystem::path trial_dir_;
    File stdout_;
    File trace_;
    std::exception_ptr failure_;
};

/// Removes from `trial_dir` the temporary files of runs that no longer run; returns how many went.
std::size_t remove_orphaned_trial_output(const std::filesystem::path& trial_dir);

}  // namespace plumewise::agents::evals::runner
