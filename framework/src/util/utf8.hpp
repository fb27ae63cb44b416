#pragma once

// The UTF-8 helpers are public now, for the packages above the framework.
#include "plumewise/framework/utf8.hpp"
