#include "plumewise/core/project_state/recovery_markers.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <future>
#include <system_error>
#include <vector>

#include "plumewise/core/model/core_file_write_io.hpp"
#include "plumewise/core/model/io_failure.hpp"

namespace plumewise::core::project_state {

namespace fs = std::filesystem;

RecoveryMarkers::RecoveryMarkers(std::vector<fs::path> paths, std::string fixed_text)
    : paths_(std::move(paths)), fixed_text_(std::move(fixed_text)) {}

void RecoveryMarkers::name(const fs::path& folder) {
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);
    try {
        write_all();
    } catch (...) {
        folders_.pop_back();
        // A first write that failed half-way takes the markers it made with it.
        if (!written_) {
            for (const fs::path& marker : paths_) ::unlink(marker.c_str());
        }
        throw;
    }
    written_ = true;
}

bool RecoveryMarkers::drop(const fs::path& folder) noexcept {
    const auto named = std::find(folders_.begin(), folders_.end(), folder);
    if (named == folders_.end()) return true;
    try {
        std::vector<fs::path> rest = folders_;
        rest.erase(rest.begin() + (named - folders_.begin()));
        if (rest.empty()) {
            remove_all();
        } else if (written_) {
            std::swap(folders_, rest);
            write_all();
        }
    } catch (...) {
        return false;
    }
    return true;
}

void RecoveryMarkers::remove_all() {
    for (const fs::path& marker : paths_) {
        if (::unlink(marker.c_str()) != 0 && errno != ENOENT) model::throw_io_from_errno();
    }
    written_ = false;
    folders_.clear();
}

void RecoveryMarkers::write_all() const {
    std::string text = fixed_text_;
    for (const fs::path& folder : folders_) text += "recovery = " + folder.string() + "\n";
    const auto write = [&](const fs::path& marker) {
        if (written_) {
            model::write_file_atomic_or_io(marker, text);  // the old marker or the new one, never a part
            return;
        }
        // Created whole: a writer killed here leaves a marker or nothing, never a temporary file.
        model::create_file_whole_or_io(marker, text);
    };
    if (paths_.empty()) return;
    // Each marker alone sends the next writer to recover, so neither waits for the other to be on
    // disk: their syncs overlap. Both are on disk before this returns. A thread of their own, not
    // the pool's: a forked child that takes a lease has no pool threads to hand work to.
    std::vector<std::future<void>> others;
    for (std::size_t i = 1; i < paths_.size(); ++i) {
        try {
            others.push_back(std::async(std::launch::async, write, std::cref(paths_[i])));
        } catch (const std::system_error&) {
            others.push_back(std::async(std::launch::deferred, write, std::cref(paths_[i])));
        }
    }
    std::exception_ptr failure;
    try {
        write(paths_.front());
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::future<void>& other : others) {
        try {
            other.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace plumewise::core::project_state
