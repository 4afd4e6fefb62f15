#pragma once
// How much of one session's output the page has not finished with yet. The reader spends credit
// for every event it sends and stops reading while too much is out; the page gives it back once
// each event has been dispatched and, where a pane shows it, parsed by the widget. The kernel's
// terminal buffer then holds the producing program, as in any terminal: nothing is dropped.
//
// Amounts are UTF-16 code units, the length the page sees of a text, so the page can give back
// exactly what it received without re-encoding anything.

#include <atomic>
#include <cstddef>
#include <string_view>

namespace trevalune::pty {

class OutputCredit {
public:
    // About 2-3 animation frames of work for the widget at its parsing speed (20-50 MB/s): enough
    // that a widget never starves while an acknowledgement travels, and far below its own
    // discard mark. Reading resumes at a quarter of it, so a stalled producer refills the widget
    // before it runs dry and the reader does not switch on and off for every read.
    static constexpr std::size_t kHighMark = 1024 * 1024;
    static constexpr std::size_t kLowMark = 256 * 1024;

    // Reader: `units` more are out.
    void spend(std::size_t units) { m_outstanding.fetch_add(units, std::memory_order_relaxed); }

    // Any thread: `units` came back (never more than is out). True when this brought the balance
    // down to the low mark from above it, so the reader, if it paused, should look again.
    bool give_back(std::size_t units);

    std::size_t outstanding() const { return m_outstanding.load(std::memory_order_relaxed); }

    // Reader: whether to read now, with the pause held from above the high mark down to the low.
    bool may_read();

private:
    std::atomic<std::size_t> m_outstanding{0};
    bool m_paused = false;  // reader only
};

// The length of valid UTF-8 `text` in UTF-16 code units.
std::size_t utf16_length(std::string_view text);

}  // namespace trevalune::pty
