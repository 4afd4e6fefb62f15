#pragma once
// The program holds a socket for every HTTP request waiting on the network, beside its terminals,
// pipes and files, so it runs with its soft limit of open descriptors raised to the hard limit.
// The programs it starts get back the soft limit it was started with: tools that use select(), or
// close every descriptor up to the limit, expect the usual figure, and a shell's `ulimit -n` should
// show what the user set.

namespace trevalune::platform {

// At start-up. Raises the soft limit to the hard one and keeps the limit it replaced for the
// children; where the limit cannot be read or raised, nothing changes.
void raise_descriptor_limit();

// In a child between fork and exec (async-signal-safe): puts back the soft limit the program was
// started with, when raise_descriptor_limit() raised it.
void restore_descriptor_limit_in_child() noexcept;

}  // namespace trevalune::platform
