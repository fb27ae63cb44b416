/*
 * Collects what is known about the running installation into one report and renders it as JSON or
 * as lines of text. The builder reads the receipt if it can, falls back to probing the executable,
 * then looks along PATH for copies and in the bin dir for stale files. Both renderers work from
 * the finished report alone, so they describe the same findings. A missing or unreadable receipt
 * is part of the report and does not stop the command.
 */
#include "plumewise/framework/self_install/self_status.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "self_install/install_receipt_json.hpp"
#include "self_install/self_command_handler.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Every distinct copy a shell could run, in PATH order; a folder listed twice gives one.
std::vector<fs::path> copies_on_path(const SelfInstallContext& context) {
    const std::string name = exe_file_name(context.app_name, context.platform());
    std::vector<fs::path> copies;
    for (const fs::path& entry : path_entries(context)) {
        const fs::path copy = entry / name;
        std::error_code error;
        // The error_code overload keeps an unreadable PATH folder from throwing; such an entry is
        // simply skipped.
        if (!fs::exists(copy, error)) continue;
        // Paths are compared by the platform's rules instead of as plain text. For entries A, B, A
        // the third copy matches the first, leaving A and B in their original order.
        const bool listed = std::any_of(copies.begin(), copies.end(), [&](const fs::path& other) {
            return same_path(other, copy, context.platform());
        });
        if (!listed) copies.push_back(copy);
    }
    return copies;
}

// A default-constructed ordered_json is null, so an absent value still appears under its key and
// readers of the JSON see a fixed set of top-level keys.
template <typename Value, typename Convert>
ordered_json or_null(const std::optional<Value>& value, Convert convert) {
    return value ? ordered_json(convert(*value)) : ordered_json();
}

ordered_json path_list(const std::vector<fs::path>& paths) {
    // Starting from an explicit array makes an empty list print as [] and not as null.
    ordered_json list = ordered_json::array();
    for (const fs::path& path : paths) list.push_back(json_path_text(path));
    return list;
}

// The cases run from most to least known: a parsed receipt, one that failed to parse or read, an
// expected path with no file, and no path at all. The error must be tested before the path,
// because a report with an error has a path too. A report with a receipt must also have
// receipt_path set, since it is dereferenced; the builder ensures this.
std::string receipt_line(const StatusReport& report) {
    if (report.receipt) {
        const InstallReceipt& receipt = *report.receipt;
        return "receipt: " + display_path(*report.receipt_path) + " (version " + receipt.version + ", channel " +
               receipt.channel + ", installed " + receipt.installed_at + ")";
    }
    if (report.receipt_error) return "receipt: unreadable: " + *report.receipt_error;
    if (report.receipt_path) return "receipt: none (expected at " + display_path(*report.receipt_path) + ")";
    return "receipt: no local data directory";
}

}  // namespace

StatusReport build_status_report(const SelfInstallContext& context) {
    StatusReport report{.app = context.app_name,
                        .version = context.app_version,
                        .target = std::string(target_triple()),
                        .running_binary = context.current_exe,
                        .receipt_path = receipt_path(context)};
    if (report.receipt_path) {
        // A failed read is kept as text in the report, so the probes below still run and the user
        // sees both the error and the rest of the status.
        try {
            report.receipt = read_install_receipt(*report.receipt_path);
        } catch (const SelfInstallError& error) {
            report.receipt_error = error.what();
        }
    }
    // A recorded method and folder win over guesses. Without a receipt the method is detected from
    // the executable's location and may end as Unknown, and the bin dir is the default one, which
    // can itself be absent.
    if (report.receipt) {
        report.method = report.receipt->method;
        report.bin_dir = report.receipt->bin_dir;
    } else {
        report.method = detect_install_method(context.current_exe).value_or(InstallMethod::Unknown);
        report.bin_dir = default_bin_dir(context);
    }
    report.copies_on_path = copies_on_path(context);
    // copies_on_path keeps PATH order, so its first element is the copy a shell would find first.
    // It may differ from the running binary.
    if (!report.copies_on_path.empty()) report.resolved_on_path = report.copies_on_path.front();
    // Both checks need a folder. Without one, bin_dir_on_path keeps its initial value and
    // stale_files stays empty.
    if (report.bin_dir) {
        report.bin_dir_on_path = is_on_path(context, *report.bin_dir);
        report.stale_files = find_stale_files(*report.bin_dir, context.app_name, context.platform());
    }
    report.upgrade_hint = package_manager_hint(report.method, context.app_name);
    return report;
}

// Paths go through json_path_text here, whereas the text renderer uses display_path. ordered_json
// keeps the keys in the order written, so reordering these entries changes the output.
std::string status_report_json(const StatusReport& report) {
    const auto path = [](const fs::path& value) { return json_path_text(value); };
    const auto text = [](const std::string& value) { return value; };
    const ordered_json json{
        {"app", report.app},
        {"version", report.version},
        {"target", report.target},
        {"running_binary", json_path_text(report.running_binary)},
        {"method", install_method_name(report.method)},
        {"receipt_path", or_null(report.receipt_path, path)},
        {"receipt", or_null(report.receipt, [](const InstallReceipt& receipt) { return receipt_json(receipt); })},
        {"receipt_error", or_null(report.receipt_error, text)},
        {"bin_dir", or_null(report.bin_dir, path)},
        {"bin_dir_on_path", report.bin_dir_on_path},
        {"resolved_on_path", or_null(report.resolved_on_path, path)},
        {"copies_on_path", path_list(report.copies_on_path)},
        {"stale_files", path_list(report.stale_files)},
        {"upgrade_hint", or_null(report.upgrade_hint, text)},
    };
    return json.dump();
}

std::vector<std::string> status_report_lines(const StatusReport& report) {
    std::vector<std::string> lines{
        report.app + " " + report.version + " (" + report.target + ")",
        "running binary: " + display_path(report.running_binary),
        "install method: " + std::string(install_method_name(report.method)),
        receipt_line(report),
    };
    // Receipt details are added only when there is something to say: a kept previous version, a
    // system-wide scope, or a registry key.
    if (report.receipt) {
        if (report.receipt->previous_version) {
            lines.push_back("rollback: " + *report.receipt->previous_version + " is kept beside the binary");
        }
        if (report.receipt->system) lines.emplace_back("scope: system (all users)");
        if (const auto& key = report.receipt->apps_and_features) lines.push_back("Apps & Features: HKCU\\" + *key);
    }
    if (report.bin_dir) {
        lines.push_back("bin dir: " + display_path(*report.bin_dir) +
                        (report.bin_dir_on_path ? " (on PATH)" : " (not on PATH)"));
    }
    // Copies after the first are hidden by it. With copies in A, B and C, the output is "on PATH:
    // A (used)" followed by shadowed lines for B and C; a single copy gets no "(used)" mark.
    const std::vector<fs::path>& copies = report.copies_on_path;
    if (copies.empty()) {
        lines.emplace_back("on PATH: not found");
    } else if (copies.size() == 1) {
        lines.push_back("on PATH: " + display_path(copies.front()));
    } else {
        lines.push_back("on PATH: " + display_path(copies.front()) + " (used)");
        for (auto copy = copies.begin() + 1; copy != copies.end(); ++copy) {
            lines.push_back("  shadowed: " + display_path(*copy));
        }
    }
    for (const fs::path& stale : report.stale_files) lines.push_back("stale: " + display_path(stale));
    if (report.upgrade_hint) lines.push_back("managed by a package manager: " + *report.upgrade_hint);
    return lines;
}

std::shared_ptr<command::CommandHandler> self_status_handler(SelfCommandSettings command) {
    return self_command_handler(std::move(command),
                                [](const SelfInstallContext& context, const spec::ValidatedArgs& args, command::RunContext& run) {
                                    // The report is built once before the format is chosen, so
                                    // --json changes the rendering and not what is checked.
                                    const StatusReport report = build_status_report(context);
                                    if (args.get_flag("json")) {
                                        run.print_line(status_report_json(report));
                                        return;
                                    }
                                    for (const std::string& line : status_report_lines(report)) run.print_line(line);
                                });
}

}  // namespace plumewise::framework::self_install
