#pragma once

#include <memory>
#include <vector>

#include "plumewise/framework/doctor/doctor_check.hpp"

namespace plumewise::framework {

/// The four checks of a self-installed binary, in their fixed order: install.on_path,
/// install.shadowed, install.receipt and install.stale_files.
std::vector<std::shared_ptr<DoctorCheck>> install_doctor_checks();

}  // namespace plumewise::framework
