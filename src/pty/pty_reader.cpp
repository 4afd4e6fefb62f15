#include "pty/pty_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "pty/output_credit.h"
#include "pty/pty_records.h"
#include "pty/utf8_chunker.h"
#include "support/os_error.h"
#include "support/panic.h"
#include "support/unicode.h"

namespace trevalune::pty {
namespace {

enum class ReadStep { more, ended, failed };

class ReaderLoop {
public:
    ReaderLoop(ReaderParts& parts, SessionEvents& events)
        : m_parts(parts), m_events(events), m_buffer(kReadBufferBytes, 0) {}

    void run() {
        int input_closed_with = EIO;  // what a write hears once the output has ended
        for (;;) {
            const ReadStep step = wait_and_read();
            if (step == ReadStep::more) continue;
            if (step == ReadStep::failed) input_closed_with = m_failure;
            break;
        }
        // Nothing of the terminal stays open once its output has ended, though the session may
        // stay registered until the page kills it.
        m_parts.channel->release(input_closed_with);
        if (std::string tail = m_chunker.finish(); !tail.empty()) emit_output(std::move(tail));
        m_events.exit(m_parts.id);
    }

private:
    ReadStep fail(int error_number) {
        m_failure = error_number;
        m_events.error(m_parts.id, "PTY read error (" + m_parts.id + "): " + os_error_text(error_number));
        return ReadStep::failed;
    }

    // The text's length is out until the page gives it back; an event that reaches no listener
    // of the page gives it back at once.
    void emit_output(std::string text) {
        const std::size_t units = utf16_length(text);
        m_parts.channel->credit().spend(units);
        m_events.output(m_parts.id, std::move(text), units,
                        [channel = m_parts.channel, units] { channel->acknowledge(units); });
    }

    // Reads first and waits only when the terminal has nothing: while output streams, a read
    // costs one system call, as in a plain blocking loop. While too much output is out, nothing is
    // read and the reader waits for the page to give credit back (or for input to send).
    ReadStep wait_and_read() {
        SessionChannel& channel = *m_parts.channel;
        const int fd = channel.terminal_fd();
        if (channel.hung_up()) return ReadStep::ended;
        if (channel.input().has_pending()) channel.input().drain(fd);

        const bool reading = channel.credit().may_read();
        if (reading) {
            const std::size_t got = read_while_there_is_more(fd);
            if (got > 0) {
                std::string text = m_chunker.feed(std::string_view(m_buffer.data(), got));
                if (!text.empty()) emit_output(std::move(text));
                return ReadStep::more;  // what ended the reads, if anything, shows on the next turn
            }
            if (m_last_read == 0) return ReadStep::ended;
            if (errno == EINTR) return ReadStep::more;
            // The master reports EIO once every holder of the slave has gone: the normal end.
            if (errno == EIO) return ReadStep::ended;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno);
        }

        const bool sending = channel.input().has_pending();
        const short output_events = static_cast<short>((reading ? POLLIN : 0) | (sending ? POLLOUT : 0));
        // A paused reader with nothing to send leaves the terminal out of the wait: its hang-up
        // would otherwise wake the wait at once, again and again.
        pollfd watched[2] = {{output_events != 0 ? fd : -1, output_events, 0}, {channel.wake_fd(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) return errno == EINTR ? ReadStep::more : fail(errno);
        if (watched[1].revents != 0) channel.consume_wake();
        if (watched[0].revents & POLLNVAL) return fail(EBADF);
        return ReadStep::more;  // the next turn reads, sends input, or sees the hang-up
    }

    // Fills the buffer with reads until the terminal has nothing more now or the buffer is full;
    // the bytes read. The last read's result stays in m_last_read (errno with it).
    std::size_t read_while_there_is_more(int fd) {
        std::size_t got = 0;
        while (got < m_buffer.size()) {
            m_last_read = ::read(fd, m_buffer.data() + got, m_buffer.size() - got);
            if (m_last_read <= 0) break;
            got += static_cast<std::size_t>(m_last_read);
        }
        return got;
    }

    ReaderParts& m_parts;
    SessionEvents& m_events;
    std::vector<char> m_buffer;
    Utf8Chunker m_chunker;
    ssize_t m_last_read = 0;
    int m_failure = 0;
};

}  // namespace

void run_pty_reader(ReaderParts parts, SessionEvents& events) {
    ReaderLoop(parts, events).run();
    if (parts.shell) parts.shell->reap();
}

void start_pty_reader_thread(ReaderParts parts, SessionEvents& events) {
    try {
        std::thread([parts = std::move(parts), &events]() mutable {
            run_pty_reader(std::move(parts), events);
        }).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");  // the dispatcher logs it
    }
}

}  // namespace trevalune::pty
