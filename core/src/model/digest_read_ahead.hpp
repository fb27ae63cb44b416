#pragma once

// Reading the files of a content digest ahead of the hashing: for a folder of many files a few
// helper threads (from the blocking pool) open and read the next files, in the digest's order,
// while the calling thread hashes the current one; a small folder is read by the caller alone.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/content_digest_observer.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"

namespace plumewise::core::model {

/// One file opened for the digest: its size as read from the open file and either all its bytes
/// or, for a large file, the descriptor to stream them from.
struct SizedFile {
    std::uint64_t size = 0;
    std::string bytes;
    foundation::files::UniqueFd stream;  ///< open only when the bytes are left to stream
};

/// Opens `path`, reads its size, calls `after_size_read`, and reads a file of at most 1 MiB
/// whole, into `buffer` (whose storage it reuses). Throws ServiceError: Validation when a whole-read file is not of the size it had,
/// Io when it cannot be opened or read.
SizedFile open_sized(const std::string& path, const AfterSizeRead& after_size_read, std::string buffer = {});

class DigestReadAhead {
public:
    DigestReadAhead(std::vector<std::string> paths, AfterSizeRead after_size_read);
    /// Stops the helpers and waits for those still reading a file.
    ~DigestReadAhead();
    DigestReadAhead(const DigestReadAhead&) = delete;
    DigestReadAhead& operator=(const DigestReadAhead&) = delete;

    /// File `index` (0, 1, 2... in turn) as open_sized gives it, read by a helper or, when none
    /// has started on it, by this thread; throws what open_sized threw for it.
    SizedFile take(std::size_t index);
    /// Hands back the bytes of a file taken and hashed, for a later file's reading.
    void recycle(std::string buffer);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace plumewise::core::model
