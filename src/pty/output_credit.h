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

namespace trevalune::pty {

class OutputCredit {
public:
    // Reading resumes at the low mark, so what the widget still has to parse then must outlast
    // the refill: the page's acknowledgement (a few milliseconds after the parse), the reader's
    // reads, the window thread's batches, the page's next frame and the widget's next slice, some
    // 30-60 ms on a busy machine. At the widget's parsing speed (20-40 MB/s) that is 1-2 MB: below
    // it the widget runs dry at every resume. The high mark sits one low mark above, so the reader
    // still reads in long runs rather than switching for every read, and stays far below the
    // widget's own discard mark (50 MB).
    static constexpr std::size_t kHighMark = 4 * 1024 * 1024;
    static constexpr std::size_t kLowMark = 2 * 1024 * 1024;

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

}  // namespace trevalune::pty
