#include "plumewise/framework/self_install/install_doctor_checks.hpp"

#include <string>
#include <utility>

namespace plumewise::framework {

namespace {

// The install probes are not part of this build yet: each check says so as a skipped finding.
class PendingInstallCheck final : public DoctorCheck {
public:
    PendingInstallCheck(std::string id, std::string title, std::string description)
        : id_(std::move(id)), title_(std::move(title)), description_(std::move(description)) {}

    std::string id() const override { return id_; }
    std::string title() const override { return title_; }
    std::string description() const override { return description_; }
    DoctorFinding run(RunContext&) override {
        return {.check_id = id_,
                .title = title_,
                .severity = Severity::Skipped,
                .message = "install checks are not available in this build yet",
                .detail = std::nullopt,
                .remediation = std::nullopt};
    }

private:
    std::string id_;
    std::string title_;
    std::string description_;
};

}  // namespace

std::vector<std::shared_ptr<DoctorCheck>> install_doctor_checks() {
    return {
        std::make_shared<PendingInstallCheck>("install.on_path", "Install directory on PATH",
                                              "The directory holding the installed binary is on PATH"),
        std::make_shared<PendingInstallCheck>("install.shadowed", "Binary not shadowed",
                                              "The first copy on PATH is the installed one"),
        std::make_shared<PendingInstallCheck>("install.receipt", "Install receipt",
                                              "The install receipt is readable and matches the binary"),
        std::make_shared<PendingInstallCheck>("install.stale_files", "No stale install files",
                                              "No leftover .old binaries, staging files or installer temp dirs"),
    };
}

}  // namespace plumewise::framework
