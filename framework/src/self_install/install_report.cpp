/*
 * Turns a finished InstallReport into text lines and returns them; it prints and changes nothing.
 * The order is fixed: the install itself, PATH, receipt, completion files, notes, and then the
 * optional closing hints.
 */
#include "plumewise/framework/self_install/install_ops.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

std::vector<std::string> install_report_lines(const SelfInstallContext& context, const InstallReport& report) {
    // When both flags are set, already_in_place wins, so a run over the same binary is not called
    // a replacement.
    const std::string how = report.already_in_place ? "already installed at"
                            : report.replaced_existing ? "replaced"
                                                       : "installed to";
    std::vector<std::string> lines{context.app_name + " " + report.version + " " + how + " " +
                                   display_path(report.binary_path)};
    // The shell hint is one of the PATH lines, printed once.
    for (std::string& line : path_report_lines(report.path, report.bin_dir)) lines.push_back(std::move(line));
    // A missing receipt_file is worded as an --unmanaged install.
    lines.push_back(report.receipt_file ? "receipt: " + display_path(*report.receipt_file)
                                        : std::string("receipt: none (--unmanaged)"));
    for (const auto& file : report.completions) lines.push_back("completions: " + display_path(file));
    for (const std::string& note : report.notes) lines.push_back("note: " + note);
    if (report.copy_no_longer_needed) {
        lines.push_back("the copy you ran is no longer needed: " + display_path(*report.copy_no_longer_needed));
    }
    // Shown when the report lists no completion file and the context names a completion command.
    if (report.completions.empty() && context.completion_command) {
        lines.push_back("hint: `" + context.app_name + " " + *context.completion_command +
                        " <shell>` prints shell completions");
    }
    return lines;
}

}  // namespace plumewise::framework::self_install
