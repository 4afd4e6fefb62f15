/*
 * Tracks which events the page listens to and batches rendered events on their way to it. The hub
 * passes an event to its sink only if its name has a listener; the outbox gathers events and sends
 * them once the page has asked. One send uses up that request, so later batches wait until the
 * page asks again.
 */
#include "shell/event_hub.h"

#include <algorithm>
#include <utility>

#include "shell/page_message.h"

namespace trevalune::shell {

void EventOutbox::add(const PageEvent& event) {
    if (auto full = m_batcher.add(event.message, event.text, event.text_units)) {
        keep(std::move(*full));
        send_if_asked();
    }
    // One posted task serves all the events added until it runs.
    if (m_seal_posted) return;
    m_seal_posted = true;
    // Once the tasks queued now have run, so the events they emit join this batch.
    m_at_batch_end([this] {
        m_seal_posted = false;
        seal();
        send_if_asked();
    });
}

void EventOutbox::page_asks() {
    m_page_asks = true;
    seal();
    send_if_asked();
}

std::string EventOutbox::take_waiting() {
    seal();
    return std::exchange(m_ready, {});
}

void EventOutbox::page_gone() {
    m_page_asks = false;
    // Taking the open batch and ignoring it empties the batcher. A seal task already posted still
    // runs, and m_seal_posted stays set until then.
    m_batcher.take();
    m_ready.clear();
}

void EventOutbox::seal() {
    if (auto batch = m_batcher.take()) keep(std::move(*batch));
}

// Most often nothing else waits: the batch itself becomes what goes, without a copy.
void EventOutbox::keep(std::string batch) {
    if (m_ready.empty())
        m_ready = std::move(batch);
    else
        m_ready += batch;
}

void EventOutbox::send_if_asked() {
    if (!m_page_asks || m_ready.empty()) return;
    // Cleared before sending, so that a new request made during m_send is not lost.
    m_page_asks = false;
    m_send(std::exchange(m_ready, {}));
}

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

void EventHub::listen(std::string event, std::uint64_t handler_id) {
    // An id holds one event at a time. Without this, emplace would keep the old entry while the
    // new event's count still went up.
    unlisten(handler_id);
    ++m_counts[event];
    m_handlers.emplace(handler_id, std::move(event));
}

void EventHub::unlisten(std::uint64_t handler_id) {
    const auto handler = m_handlers.find(handler_id);
    if (handler == m_handlers.end()) return;
    const auto count = m_counts.find(handler->second);
    // The entry goes at zero because deliver only asks whether the name is present.
    if (count != m_counts.end() && --count->second == 0) m_counts.erase(count);
    m_handlers.erase(handler);
}

bool EventHub::deliver(PageEvent event) {
    if (!m_counts.contains(event.name)) return false;
    m_sink.deliver_event(std::move(event));
    return true;
}

void EventHub::forget_all() {
    m_handlers.clear();
    m_counts.clear();
}

std::size_t EventHub::listener_count(std::string_view event) const {
    const auto count = m_counts.find(event);
    return count == m_counts.end() ? 0 : count->second;
}

}  // namespace trevalune::shell
