#pragma once

// Writing ZIP archives whose bytes depend on nothing but their entries: fixed time stamp,
// permissions and compression, no extra fields, so that building twice gives the same file.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::cache {

/// Writes entries one after another to a sink, each DEFLATE-compressed at level 6 and stamped
/// 1980-01-01 00:00:00 (DOS date 0x0021, time 0) with Unix mode 0644, without extra fields,
/// comments, encryption or ZIP64; names that are not plain ASCII carry the UTF-8 flag. The sink
/// receives the bytes in order; its exceptions pass through unchanged. What the writer refuses (a
/// name too long, an entry of 4 GiB or more, more entries than a ZIP without ZIP64 holds, a writer
/// already finished) it refuses with a ServiceError of kind Validation.
class DeterministicZipWriter {
public:
    using Sink = std::function<void(std::string_view bytes)>;

    explicit DeterministicZipWriter(Sink sink) : sink_(std::move(sink)) {}

    /// Adds one file entry.
    void add_entry(std::string_view name, std::string_view bytes);
    /// Writes the central directory; nothing can be added afterwards.
    void finish();

private:
    struct Written {
        std::string name;
        std::uint16_t flags;
        std::uint32_t crc;
        std::uint32_t compressed_size;
        std::uint32_t size;
        std::uint32_t offset;
    };

    static void put_shared_fields(std::string& out, const Written& entry);
    void emit(const std::string& bytes);

    Sink sink_;
    std::vector<Written> entries_;
    std::uint64_t offset_ = 0;
    bool finished_ = false;
};

}  // namespace plumewise::core::cache
