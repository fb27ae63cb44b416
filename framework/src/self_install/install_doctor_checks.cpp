/*
 * Supplies the doctor checks that look at how the program was installed. Each InstallCheck pairs
 * its texts with one evaluation function. Its run method gathers a new context and status report,
 * passes them to that function as CheckFacts and turns the returned Verdict into a DoctorFinding.
 * The evaluations report problems as warnings with a remedy, and use Skipped when there is nothing
 * to judge.
 */
#include "plumewise/framework/self_install/install_doctor_checks.hpp"

#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/framework/self_install/self_status.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::self_install {

namespace {

using self_install::StatusReport;

/// What a check says of one status report.
struct Verdict {
    doctor::Severity severity = doctor::Severity::Ok;
    std::string message;
    // Filled in for the warnings below and left empty for Ok and Skipped.
    std::optional<std::string> remediation;
};

// Borrows everything it names and is meant for a single evaluation call, so an evaluation must not
// keep it. A Verdict owns its strings and can outlive it.
struct CheckFacts {
    const StatusReport& report;
    const self_install::SelfInstallContext& context;
    std::string_view command;  ///< the `self` group's words
};

using Evaluation = std::function<Verdict(const CheckFacts& facts)>;

std::string shown(const std::filesystem::path& path) { return self_install::display_path(path); }

// No verdict means that the caller should go on with its own tests. A receipt counts for more than
// a package manager: when there is one, the install is judged by the receipt.
std::optional<Verdict> installed_by_package_manager(const StatusReport& report) {
    if (report.receipt || !self_install::is_package_manager(report.method)) return std::nullopt;
    return Verdict{doctor::Severity::Ok, "installed with " + std::string(self_install::install_method_name(report.method)), {}};
}

Verdict on_path(const CheckFacts& facts) {
    const StatusReport& report = facts.report;
    // Comes before the receipt test, which would otherwise report a package manager's install as
    // skipped.
    if (auto verdict = installed_by_package_manager(report)) return *verdict;
    if (!report.receipt) return {doctor::Severity::Skipped, "not installed with self install", {}};
    const std::string dir = shown(report.receipt->bin_dir);
    if (report.bin_dir_on_path) return {doctor::Severity::Ok, dir + " is on PATH", {}};
    return {doctor::Severity::Warning, dir + " is not on PATH",
            "open a new terminal; if it is still missing, run `" + std::string(facts.command) + " install` to add " +
                dir + " to the user Path"};
}

// Compares the first copy on PATH with the one that should run. If the receipt names /opt/a/tool
// and PATH gives /usr/bin/tool before it, the result is a warning; in the opposite order it is Ok,
// with one other copy mentioned.
Verdict shadowed(const CheckFacts& facts) {
    const StatusReport& report = facts.report;
    const std::vector<std::filesystem::path>& copies = report.copies_on_path;
    // Also guards the calls to front() below, which need at least one copy.
    if (copies.empty()) return {doctor::Severity::Skipped, report.app + " is not on PATH", {}};
    // Without a receipt the running program is the expected one, so this check can also judge
    // installs that self install did not make.
    const std::filesystem::path expected = report.receipt ? report.receipt->binary_path : report.running_binary;
    const std::string first = shown(copies.front());
    if (self_install::same_path(copies.front(), expected, facts.context.platform())) {
        if (copies.size() == 1) return {doctor::Severity::Ok, first + " is used", {}};
        return {doctor::Severity::Ok,
                first + " is used first; " + std::to_string(copies.size() - 1) + " other copies later on PATH", {}};
    }
    return {doctor::Severity::Warning, "`" + report.app + "` resolves to " + first + ", not " + shown(expected),
            "remove the other copy at " + first + " or move " + shown(expected.parent_path()) + " earlier on PATH"};
}

Verdict receipt(const CheckFacts& facts) {
    const StatusReport& report = facts.report;
    const std::string command(facts.command);
    // Tested first because, further down, a report without a receipt is taken to mean that self
    // install was not used.
    if (report.receipt_error) {
        return {doctor::Severity::Warning, "install receipt is unreadable: " + *report.receipt_error,
                "run `" + command + " install --force` to rewrite it"};
    }
    if (auto verdict = installed_by_package_manager(report)) return *verdict;
    if (!report.receipt) return {doctor::Severity::Skipped, "no install receipt; not installed with self install", {}};
    const self_install::InstallReceipt& recorded = *report.receipt;
    std::error_code error;
    // The error_code form matters here: a thrown filesystem_error is also a std::system_error,
    // which run would report as a failure to locate the running executable.
    if (std::filesystem::exists(recorded.binary_path, error)) {
        return {doctor::Severity::Ok, recorded.app + " " + recorded.version + " installed at " + shown(recorded.binary_path), {}};
    }
    return {doctor::Severity::Warning, "the receipt records " + shown(recorded.binary_path) + ", which no longer exists",
            "run `" + command + " install` to reinstall, or `" + command + " uninstall` to clean up"};
}

Verdict stale_files(const CheckFacts& facts) {
    const std::vector<std::filesystem::path>& stale = facts.report.stale_files;
    if (stale.empty()) return {doctor::Severity::Ok, "no leftover files", {}};
    // All leftovers go into one warning, so the check yields a single finding however many files
    // there are.
    std::vector<std::string> names;
    for (const std::filesystem::path& path : stale) names.push_back(shown(path));
    return {doctor::Severity::Warning, "leftover install files: " + foundation::text::join(names, ", "),
            "delete them; no running program needs them (on Windows, close running copies first)"};
}

// One install check: a fresh look at the machine each run, so that concurrent checks share nothing.
class InstallCheck final : public doctor::DoctorCheck {
public:
    InstallCheck(std::string id, std::string title, std::string description,
                 self_install::SelfCommandSettings settings, Evaluation evaluate)
        : id_(std::move(id)),
          title_(std::move(title)),
          description_(std::move(description)),
          settings_(std::move(settings)),
          command_(self_install::self_command_path(settings_)),
          evaluate_(std::move(evaluate)) {}

    std::string id() const override { return id_; }
    std::string title() const override { return title_; }
    std::string description() const override { return description_; }
    doctor::DoctorFinding run(command::RunContext&) override {
        Verdict verdict;
        try {
            const self_install::SelfInstallContext context =
                self_install::read_environment_strings(settings_.app_name, settings_.app_version);
            // The report is a temporary that lives until this call returns, long enough for the
            // reference in CheckFacts. command_ is passed as a view of the member string.
            verdict = evaluate_({self_install::build_status_report(context), context, command_});
        } catch (const std::system_error& error) {
            // An unknown executable path makes this one check Skipped instead of letting the
            // exception leave run. Exceptions of other types still pass through.
            verdict = {doctor::Severity::Skipped,
                       "cannot locate the running executable: " + self_install::system_text(error.code()), {}};
        }
        // The id and title are copied because the check may run again, while the verdict is local
        // and can be moved from.
        return {.check_id = id_,
                .title = title_,
                .severity = verdict.severity,
                .message = std::move(verdict.message),
                .detail = std::nullopt,
                .remediation = std::move(verdict.remediation)};
    }

private:
    std::string id_;
    std::string title_;
    std::string description_;
    // Must stay declared before command_: members are initialized in declaration order, and
    // command_ is computed from this one after the constructor's parameter has been moved away.
    self_install::SelfCommandSettings settings_;
    std::string command_;
    Evaluation evaluate_;
};

}  // namespace

// Each check stores its own copy of the settings, so the returned checks do not depend on the
// argument's lifetime.
std::vector<std::shared_ptr<doctor::DoctorCheck>> install_doctor_checks(const self_install::SelfCommandSettings& settings) {
    return {
        std::make_shared<InstallCheck>("install.on_path", "Install directory on PATH",
                                       "The directory holding the installed binary is on PATH", settings, on_path),
        std::make_shared<InstallCheck>("install.shadowed", "Binary not shadowed",
                                       "The first copy on PATH is the installed one", settings, shadowed),
        std::make_shared<InstallCheck>("install.receipt", "Install receipt",
                                       "The install receipt is readable and matches the binary", settings, receipt),
        std::make_shared<InstallCheck>("install.stale_files", "No stale install files",
                                       "No leftover .old binaries, staging files or installer temp dirs", settings,
                                       stale_files),
    };
}

}  // namespace plumewise::framework::self_install
