/*
 * Keeps the output still out as one atomic balance and turns it into a decision to read or pause.
 */
#include "pty/output_credit.h"

#include <algorithm>

namespace trevalune::pty {

bool OutputCredit::give_back(std::size_t units) {
    std::size_t before = m_outstanding.load(std::memory_order_relaxed);
    std::size_t after = 0;
    do {
        after = before - std::min(before, units);  // a page that gives back too much gains nothing
    } while (!m_outstanding.compare_exchange_weak(before, after, std::memory_order_relaxed));
    // True only for the call that crosses the mark: 1 MiB given back from 2.5 MiB answers true,
    // the next one false.
    return before > kLowMark && after <= kLowMark;
}

// Between the marks the last decision stands, so 3 MiB out may mean either.
bool OutputCredit::may_read() {
    const std::size_t out = outstanding();
    if (m_paused && out <= kLowMark) m_paused = false;
    if (!m_paused && out > kHighMark) m_paused = true;
    return !m_paused;
}

}  // namespace trevalune::pty
