/*
 * Passes text between threads as a queue of pieces under one mutex. append queues bytes and wakes
 * the reader, read drains them, and end_if or fail settles the outcome. complete only records that
 * the writer is done: a reader that has emptied the queue still waits until end_if compares the
 * expected size with the bytes appended.
 */
#include "support/streamed_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace trevalune {

void StreamedText::append(std::string_view bytes) {
    if (bytes.empty()) return;
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::open) return;
        m_pieces.emplace_back(bytes);
        m_size += bytes.size();
        m_held += bytes.size();
        changed_locked();
    }
}

void StreamedText::complete() {
    std::lock_guard lock(m_mutex);
    // No wake-up here, since completion alone makes nothing readable. A text that already failed
    // stays failed.
    if (m_state == State::open) m_state = State::complete;
}

std::size_t StreamedText::size() const {
    std::lock_guard lock(m_mutex);
    return m_size;
}

std::size_t StreamedText::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

bool StreamedText::end_if(std::size_t size) {
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        ended = m_state == State::complete && m_size == size;
        // A second call would find the state ended, not complete, and turn the success into a
        // failure.
        m_state = ended ? State::ended : State::failed;
        if (!ended) drop_held();
        changed_locked();
    }
    return ended;
}

void StreamedText::fail() {
    {
        std::lock_guard lock(m_mutex);
        m_state = State::failed;
        drop_held();
        changed_locked();
    }
}

void StreamedText::changed_locked() {
    m_changed.notify_all();
    if (m_on_change) m_on_change();
}

bool StreamedText::readable_locked() const {
    return !m_pieces.empty() || m_state == State::ended || m_state == State::failed;
}

bool StreamedText::readable() const {
    std::lock_guard lock(m_mutex);
    return readable_locked();
}

void StreamedText::on_change(std::function<void()> changed) {
    std::lock_guard lock(m_mutex);
    m_on_change = std::move(changed);
}

void StreamedText::drop_held() {
    m_pieces.clear();
    m_read_in_front = 0;
    m_held = 0;
}

std::optional<std::size_t> StreamedText::read(std::span<char> into) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return readable_locked(); });
    if (m_state == State::failed) return std::nullopt;
    std::size_t copied = 0;
    // With "abc" and "de" queued and room for 4, this copies "abc", frees it, then copies "d",
    // leaving m_read_in_front and m_held at 1.
    while (copied < into.size() && !m_pieces.empty()) {
        const std::string& front = m_pieces.front();
        const std::size_t n = std::min(into.size() - copied, front.size() - m_read_in_front);
        std::memcpy(into.data() + copied, front.data() + m_read_in_front, n);
        copied += n;
        m_held -= n;
        m_read_in_front += n;
        if (m_read_in_front == front.size()) {
            m_pieces.pop_front();
            m_read_in_front = 0;
        }
    }
    // With room in `into`, 0 can only mean ended: the wait lets an empty queue through in no other
    // state left here.
    return copied;
}

}  // namespace trevalune
