#pragma once

// The core's errors stand below every folder of the core, since every folder throws them
// (errors/errors.hpp); the model's vocabulary names them here as well.

#include "plumewise/core/errors/errors.hpp"
