#include "pty/pty_reader.h"

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/nonblocking_io.h"
#include "pty/output_credit.h"
#include "pty/pty_records.h"
#include "pty/utf8_chunker.h"
#include "support/os_error.h"
#include "support/panic.h"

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
        if (ChunkedText tail = m_chunker.finish(); !tail.text.empty()) emit_output(std::move(tail));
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
    void emit_output(ChunkedText piece) {
        const std::size_t units = piece.units;
        m_parts.channel->credit().spend(units);
        m_events.output(m_parts.id, std::move(piece.text), units,
                        [channel = m_parts.channel, units] { channel->acknowledge(units); });
    }

    // Reads first and waits only when the terminal has nothing: while output streams, a read
    // costs one system call, as in a plain blocking loop. Reads that ran dry go straight to the
    // wait on the next turn: another read that finds nothing would cost a call for each dry spell.
    // While too much output is out, nothing is read and the reader waits for the page to give
    // credit back (or for input to send).
    ReadStep wait_and_read() {
        SessionChannel& channel = *m_parts.channel;
        const int fd = channel.terminal_fd();
        if (channel.hung_up()) return ReadStep::ended;
        if (channel.input().has_pending()) channel.input().drain(fd);

        const bool reading = channel.credit().may_read();
        if (reading && !m_ran_dry) {
            const std::size_t got = read_while_there_is_more(fd);
            if (got > 0) {
                ChunkedText piece = m_chunker.feed(std::string_view(m_buffer.data(), got));
                if (!piece.text.empty()) emit_output(std::move(piece));
                m_ran_dry = m_last_read.would_block();
                return ReadStep::more;  // what ended the reads, if anything, shows on the next turn
            }
            if (m_last_read.error == 0) return ReadStep::ended;
            // The master reports EIO once every holder of the slave has gone: the normal end.
            if (m_last_read.error == EIO) return ReadStep::ended;
            if (!m_last_read.would_block()) return fail(m_last_read.error);
        }

        // A paused reader with nothing to send leaves the terminal out of the wait (asks nothing
        // of it): its hang-up would otherwise wake the wait at once, again and again.
        std::array<platform::Watched, 2> watched{
            {{fd, reading, channel.input().has_pending()}, {channel.wake_fd(), true, false}}};
        m_ran_dry = false;
        if (const int failed = platform::wait_until_ready(watched); failed != 0) return fail(failed);
        if (watched[1].readable || watched[1].failed) channel.consume_wake();
        if (watched[0].invalid) return fail(EBADF);
        return ReadStep::more;  // the next turn reads, sends input, or sees the hang-up
    }

    // Fills the buffer with reads until the terminal has nothing more now or the buffer is full;
    // the bytes read. The last read's outcome stays in m_last_read.
    std::size_t read_while_there_is_more(int fd) {
        std::size_t got = 0;
        while (got < m_buffer.size()) {
            m_last_read = platform::read_once(fd, m_buffer.data() + got, m_buffer.size() - got);
            if (m_last_read.bytes == 0) break;
            got += m_last_read.bytes;
        }
        return got;
    }

    ReaderParts& m_parts;
    SessionEvents& m_events;
    std::vector<char> m_buffer;
    Utf8Chunker m_chunker;
    platform::Transfer m_last_read;
    bool m_ran_dry = false;  // the last reads ended because the terminal had nothing more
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
