// The libarchive functions the program calls (reading release archives), defined here to open
// libarchive on the first call and forward to it. Linked normally, libarchive and the XML and
// Unicode libraries it brings would be loaded before every command, `--version` included.

#include <archive.h>
#include <archive_entry.h>

#include "plumewise/foundation/platform/on_demand_library.hpp"

namespace {

template <typename Function>
Function* libarchive_function(const char* name) {
    static plumewise::foundation::platform::OnDemandLibrary library(PLUMEWISE_LIBARCHIVE_SONAME);
    return library.function<Function>(name);
}

}  // namespace

// Each forwarder looks its function up once.
#define PLUMEWISE_FORWARD(result, name, parameters, arguments)                   \
    result name parameters {                                                     \
        static auto* const real = libarchive_function<result parameters>(#name); \
        return real arguments;                                                   \
    }

extern "C" {

PLUMEWISE_FORWARD(struct archive*, archive_read_new, (), ())
PLUMEWISE_FORWARD(int, archive_read_free, (struct archive * reader), (reader))
PLUMEWISE_FORWARD(int, archive_read_support_filter_gzip, (struct archive * reader), (reader))
PLUMEWISE_FORWARD(int, archive_read_support_format_tar, (struct archive * reader), (reader))
PLUMEWISE_FORWARD(int, archive_read_support_format_zip_seekable, (struct archive * reader), (reader))
PLUMEWISE_FORWARD(int, archive_read_open_fd, (struct archive * reader, int fd, size_t block_size),
                  (reader, fd, block_size))
PLUMEWISE_FORWARD(int, archive_read_next_header, (struct archive * reader, struct archive_entry * *entry),
                  (reader, entry))
PLUMEWISE_FORWARD(la_ssize_t, archive_read_data, (struct archive * reader, void* buffer, size_t size),
                  (reader, buffer, size))
PLUMEWISE_FORWARD(const char*, archive_error_string, (struct archive * reader), (reader))
PLUMEWISE_FORWARD(__LA_MODE_T, archive_entry_filetype, (struct archive_entry * entry), (entry))
PLUMEWISE_FORWARD(__LA_MODE_T, archive_entry_mode, (struct archive_entry * entry), (entry))
PLUMEWISE_FORWARD(const char*, archive_entry_hardlink, (struct archive_entry * entry), (entry))
PLUMEWISE_FORWARD(const char*, archive_entry_pathname, (struct archive_entry * entry), (entry))
PLUMEWISE_FORWARD(const char*, archive_entry_pathname_utf8, (struct archive_entry * entry), (entry))

}  // extern "C"
