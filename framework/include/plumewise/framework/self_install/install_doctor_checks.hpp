#pragma once

#include <memory>
#include <vector>

#include "plumewise/framework/doctor/doctor_check.hpp"
#include "plumewise/framework/self_install/install_context.hpp"

namespace plumewise::framework::self_install {

/// The four checks of a self-installed binary, in their fixed order: install.on_path,
/// install.shadowed, install.receipt and install.stale_files. Each looks at the machine afresh
/// when it runs, and none reports an error: a problem is a warning.
std::vector<std::shared_ptr<doctor::DoctorCheck>> install_doctor_checks(const self_install::SelfCommandSettings& settings);

}  // namespace plumewise::framework::self_install
