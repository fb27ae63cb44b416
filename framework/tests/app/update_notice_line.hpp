#pragma once

namespace plumewise::framework::fixtures {

/// The line the demo application at 1.0.0 prints on a terminal once 2.0.0 is out.
inline constexpr const char* kDemoUpdateNotice =
    "demo 2.0.0 is available (you have 1.0.0); run `demo cli self update`\n";

}  // namespace plumewise::framework::fixtures
