#pragma once

// The report's fonts as the build embedded them (a generated source defines the list), and the
// forms the page takes them in.

#include <span>
#include <string>
#include <string_view>

namespace plumewise::agents::evals::scorecard {

struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};

/// The three WOFF2 files, then the licence notice, as the build found them.
std::span<const EmbeddedFile> embedded_font_files();

struct ReportFonts {
    std::string sans_regular;  ///< base64 of the WOFF2 files
    std::string sans_semibold;
    std::string mono_regular;
    std::string notice;  ///< the licence notice with CR LF line ends
};

/// Encoded once per process.
const ReportFonts& report_fonts();

}  // namespace plumewise::agents::evals::scorecard
