#pragma once

namespace plumewise::testing {

/// A loopback port for a server that a test starts in another process, free now and kept from
/// every other test process until this one ends. It lies below the kernel's ephemeral range, so
/// no port-0 bind or outgoing connection takes it meanwhile, and a lock on the port's byte of one
/// shared lock file keeps two test processes from being handed the same one.
int reserved_port();

}  // namespace plumewise::testing
