#pragma once

// A small ZIP writer for tests. It writes what it is told, lies included, so that tests can
// build the hostile and broken archives no ordinary writer makes.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::cache::test {

struct ZipTestEntry {
    std::string name;
    std::string data;
    bool deflate = false;
    /// General-purpose flags; 0x0800 marks the name as UTF-8.
    std::uint16_t flags = 0;
    /// A Unix file mode in the external attributes (made by Unix), such as 0120777 for a link.
    std::uint32_t unix_mode = 0;

    // What a hostile or broken writer declares instead of the truth.
    std::optional<std::uint64_t> declared_size;
    std::optional<std::uint32_t> declared_crc;
    std::optional<std::string> local_name;
    std::optional<std::uint16_t> declared_method;
    /// The bytes stored as the entry's data instead of `data` (deflated when `deflate`).
    std::optional<std::string> payload;
};

struct ZipTestOptions {
    /// Every size and offset in ZIP64 form, as writers do for archives past 4 GiB.
    bool zip64 = false;
    std::string comment;
};

/// Raw deflate data as ZIP stores it; `strategy` is zlib's (Z_RLE for the tightest runs).
inline std::string raw_deflate(std::string_view data, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, strategy) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(stream.total_out);
    return out;
}

inline std::uint32_t crc32_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

namespace detail {

inline void put(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

struct WrittenEntry {
    const ZipTestEntry* entry;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t compressed_size;
    std::uint64_t size;
    std::uint64_t offset;
};

inline std::string zip64_extra(std::initializer_list<std::uint64_t> values) {
    std::string extra;
    put(extra, 0x0001, 2);
    put(extra, 8 * values.size(), 2);
    for (std::uint64_t value : values) put(extra, value, 8);
    return extra;
}

}  // namespace detail

inline std::string build_zip(const std::vector<ZipTestEntry>& entries, const ZipTestOptions& options = {}) {
    using detail::put;
    constexpr std::uint32_t kSaturated = 0xffffffff;
    std::string out;
    std::vector<detail::WrittenEntry> written;
    // The fields local headers and central records share, from the version needed on.
    const auto put_shared_fields = [&](const detail::WrittenEntry& record, const std::string& name,
                                       const std::string& extra) {
        put(out, options.zip64 ? 45 : 20, 2);
        put(out, record.entry->flags, 2);
        put(out, record.method, 2);
        put(out, 0, 4);  // time, date
        put(out, record.crc, 4);
        put(out, options.zip64 ? kSaturated : record.compressed_size, 4);
        put(out, options.zip64 ? kSaturated : record.size, 4);
        put(out, name.size(), 2);
        put(out, extra.size(), 2);
    };
    for (const ZipTestEntry& entry : entries) {
        const std::string payload = entry.payload.value_or(entry.deflate ? raw_deflate(entry.data) : entry.data);
        detail::WrittenEntry record{&entry,
                                    entry.declared_method.value_or(entry.deflate ? 8 : 0),
                                    entry.declared_crc.value_or(crc32_of(entry.data)),
                                    payload.size(),
                                    entry.declared_size.value_or(entry.data.size()),
                                    out.size()};
        const std::string& local_name = entry.local_name.value_or(entry.name);
        const std::string extra = options.zip64 ? detail::zip64_extra({record.size, record.compressed_size}) : "";
        put(out, 0x04034b50, 4);
        put_shared_fields(record, local_name, extra);
        out += local_name + extra + payload;
        written.push_back(record);
    }

    const std::uint64_t directory_offset = out.size();
    for (const detail::WrittenEntry& record : written) {
        const ZipTestEntry& entry = *record.entry;
        const std::string extra =
            options.zip64 ? detail::zip64_extra({record.size, record.compressed_size, record.offset}) : "";
        put(out, 0x02014b50, 4);
        put(out, entry.unix_mode != 0 ? (3 << 8) | 20 : 20, 2);  // made by Unix, or by DOS
        put_shared_fields(record, entry.name, extra);
        put(out, 0, 2);  // comment
        put(out, 0, 2);  // disk
        put(out, 0, 2);  // internal attributes
        put(out, std::uint64_t{entry.unix_mode} << 16, 4);
        put(out, options.zip64 ? kSaturated : record.offset, 4);
        out += entry.name + extra;
    }
    const std::uint64_t directory_size = out.size() - directory_offset;

    if (options.zip64) {
        const std::uint64_t record_offset = out.size();
        put(out, 0x06064b50, 4);
        put(out, 44, 8);
        put(out, 45, 2);
        put(out, 45, 2);
        put(out, 0, 4);
        put(out, 0, 4);
        put(out, written.size(), 8);
        put(out, written.size(), 8);
        put(out, directory_size, 8);
        put(out, directory_offset, 8);
        put(out, 0x07064b50, 4);
        put(out, 0, 4);
        put(out, record_offset, 8);
        put(out, 1, 4);
    }
    const bool saturate = options.zip64;
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, saturate ? 0xffff : written.size(), 2);
    put(out, saturate ? 0xffff : written.size(), 2);
    put(out, saturate ? kSaturated : directory_size, 4);
    put(out, saturate ? kSaturated : directory_offset, 4);
    put(out, options.comment.size(), 2);
    out += options.comment;
    return out;
}

}  // namespace plumewise::core::cache::test
