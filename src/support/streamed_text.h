#pragma once
// A text handed from one thread to another while it is still being made: the writer never waits
// (it runs on a loop that serves others), the reader waits for the bytes, and each piece is freed
// once it is read. Whether the reader reaches the end or fails is not the writer's to say alone:
// the one who holds the finished value ends it (end_if), so a reader never takes for whole a text
// that turned out otherwise.
//
// Any thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trevalune {

class StreamedText {
public:
    // Writer: the next bytes. Dropped once the text has ended or failed, or its reader is gone.
    void append(std::string_view bytes);
    // Writer: every byte of the text is in.
    void complete();
    // Bytes appended so far, and those of them held for the reader (appended, not yet read).
    std::size_t size() const;
    std::size_t held() const;

    // Once, by the holder of the finished value: the reader reaches the end after the bytes when
    // the writer completed exactly `size` bytes (true); otherwise it fails (false).
    bool end_if(std::size_t size);
    // Either side: the text will not be read whole (it turned out otherwise, or its reader is
    // gone). A read waiting now, and every later one, returns nullopt; what waits and what comes
    // is dropped.
    void fail();

    // Reader: copies bytes into `into` (not empty), waiting for some: how many; 0 at the end;
    // nullopt once the text failed.
    std::optional<std::size_t> read(std::span<char> into);
    // Reader: whether a read would return without waiting.
    bool readable() const;
    // Reader: `changed` runs whenever a read that would wait might not any more (bytes came, the
    // text ended or failed), on the thread that changed it, under the text's lock: it must be
    // quick and must not touch the text. Null: none.
    void on_change(std::function<void()> changed);

private:
    enum class State { open, complete, ended, failed };
    void drop_held();  // under the lock
    void changed_locked();
    bool readable_locked() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_on_change;
    std::deque<std::string> m_pieces;  // appended, not yet read
    std::size_t m_read_in_front = 0;   // of m_pieces.front()
    std::size_t m_size = 0;
    std::size_t m_held = 0;
    State m_state = State::open;
};

}  // namespace trevalune
