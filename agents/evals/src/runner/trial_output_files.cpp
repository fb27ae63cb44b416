/*
 * Gathers a trial's standard output and trace in two buffers and writes them in large pieces to
 * temporary files, which commit puts in place. A failed write does not throw at once: the first
 * failure is kept in failure_, later appends and writes then do nothing, and commit rethrows it.
 */
#include "plumewise/agents/evals/runner/trial_output_files.hpp"

#include <array>

#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::evals::runner {

namespace fs = std::filesystem;

namespace {

// Bytes gathered before a write: few calls for a flood of short lines, little held.
constexpr std::size_t kBuffered = 1024 * 1024;

constexpr std::array<std::string_view, 2> kOutputNames = {"stdout.txt", "trace.jsonl"};

std::unique_ptr<foundation::files::AtomicFile> output_file(const fs::path& trial_dir, std::string_view name) {
    return std::make_unique<foundation::files::AtomicFile>(trial_dir / name, foundation::files::owned_temp_names());
}

}  // namespace

TrialOutputFiles::TrialOutputFiles(const fs::path& trial_dir) : trial_dir_(trial_dir) {
    fs::create_directories(trial_dir_);
    stdout_.file = output_file(trial_dir_, kOutputNames[0]);
    trace_.file = output_file(trial_dir_, kOutputNames[1]);
}

// Short pieces collect until the buffer reaches the limit: 1,048,000 bytes held plus 1,000 make
// 1,049,000, past 1,048,576, so all of them go out in one write.
void TrialOutputFiles::append(File& file, std::string_view bytes) {
    if (failure_) return;
    if (bytes.size() < kBuffered) {
        file.buffer += bytes;
        if (file.buffer.size() >= kBuffered) flush(file);
        return;
    }
    // A long line goes out as it is, never copied.
    flush(file);
    // The buffer had to be flushed first, or this line would land ahead of the shorter ones that
    // came before it.
    write(file, bytes);
}

void TrialOutputFiles::flush(File& file) {
    write(file, file.buffer);
    file.buffer.clear();
}

void TrialOutputFiles::write(File& file, std::string_view bytes) {
    if (failure_ || bytes.empty()) return;
    try {
        file.file->write(bytes);
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void TrialOutputFiles::clear_stdout() {
    if (failure_) return;
    // Unwritten bytes must go too, or the next flush would put them into the new file.
    stdout_.buffer.clear();
    try {
        stdout_.file.reset();  // removes what was written
        stdout_.file = output_file(trial_dir_, kOutputNames[0]);
    } catch (...) {
        failure_ = std::current_exception();
    }
}

// The temporary file lacks what is still buffered, hence the flush. Any failure gives an empty
// text, and a failed read is not kept, so it does not stop a later commit.
std::string TrialOutputFiles::trace_text() {
    flush(trace_);
    if (failure_) return {};
    try {
        return foundation::files::read_file(trace_.file->temp_path());
    } catch (const std::exception&) {
        return {};
    }
}

void TrialOutputFiles::commit() {
    // Both buffers are written out before either file is committed, so a failed trace write also
    // keeps the standard output from being put in place.
    flush(stdout_);
    flush(trace_);
    if (failure_) std::rethrow_exception(failure_);
    stdout_.file->commit();
    trace_.file->commit();
}

std::size_t remove_orphaned_trial_output(const fs::path& trial_dir) {
    return foundation::files::remove_orphaned_temp_files(trial_dir, kOutputNames);
}

}  // namespace plumewise::agents::evals::runner
