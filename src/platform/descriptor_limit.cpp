#include "platform/descriptor_limit.h"

#include <sys/resource.h>

#include <atomic>

namespace trevalune::platform {
namespace {

// Read in forked children, so lock-free; zero: not raised.
std::atomic<rlim_t> g_children_soft_limit{0};
static_assert(std::atomic<rlim_t>::is_always_lock_free);

}  // namespace

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlim_t original = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // Only the first raise knows the limit the program was started with.
    rlim_t none = 0;
    g_children_soft_limit.compare_exchange_strong(none, original);
}

void restore_descriptor_limit_in_child() noexcept {
    const rlim_t soft = g_children_soft_limit.load();
    if (soft == 0) return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace trevalune::platform
