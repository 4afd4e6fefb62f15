/*
 * Drives the reader loop and the input queue directly, with a pipe or a directory in place of a
 * terminal and no shell process. Bytes sent into the pipe are read by the loop on a thread of its
 * own, which posts events that the test's thread handles inside `run_until`. Tests wait for a
 * given number of events between sends, as that alone keeps two sends from being merged into one
 * read. The queue test needs no thread: it alternates reads and drains itself.
 */
#include "pty/pty_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "pty/pty_test_support.h"
#include "test_support/scratch_dir.h"

namespace trevalune::pty {
namespace {
using trevalune::testing::FakeShell;
using trevalune::testing::ScratchDir;

struct Pipe {
    platform::UniqueFd read_end, write_end;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        EXPECT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);  // as the master is
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
    void send(std::string_view bytes) const {
        // A short write would change where the reads split, so the bytes must go in with a single
        // call.
        ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

std::vector<std::string> event_lines(const FakeShell& shell) {
    std::vector<std::string> lines;
    for (const auto& event : shell.events) lines.push_back(event.name + " " + to_compact_json(event.payload));
    return lines;
}

TEST(PtyReader, EventsFollowTheReadsAndEndWithOneExit) {
    FakeShell shell;
    Pipe pipe;
    auto channel = SessionChannel::create(std::move(pipe.read_end));
    ASSERT_TRUE(channel.ok());
    std::thread reader([&] { run_pty_reader(ReaderParts{"s1", *channel, nullptr}, shell.terminal_events()); });

    // Only "A" can be delivered now; E2 82 has to wait for its last byte.
    pipe.send("A\xE2\x82");  // ends inside "€"
    ASSERT_TRUE(shell.run_until([&] { return shell.events.size() == 1; }));
    pipe.send(
        "\xAC"
        "x\xFFy");
    ASSERT_TRUE(shell.run_until([&] { return shell.events.size() == 2; }));
    // Closing the write end after these two bytes ends the output, so the unfinished character can
    // no longer be completed and is delivered as one replacement character before the exit event.
    pipe.send("\xF0\x9F");  // output ends inside a character
    pipe.write_end.reset();
    ASSERT_TRUE(shell.run_until([&] { return shell.events.size() == 4; }));
    reader.join();
    // The condition is never true and the timeout is zero, so this only handles what is already
    // posted. With the reader joined, a surplus event would have to show up in the comparison.
    shell.run_until([] { return false; }, std::chrono::milliseconds(0));

    // AC completes the euro sign, and the stray FF becomes EF BF BD, the replacement character,
    // without disturbing the "x" and "y" around it.
    EXPECT_EQ(event_lines(shell), (std::vector<std::string>{
                                      R"(pty-output {"id":"s1","data":"A"})",
                                      "pty-output {\"id\":\"s1\",\"data\":\"\xE2\x82\xACx\xEF\xBF\xBDy\"}",
                                      "pty-output {\"id\":\"s1\",\"data\":\"\xEF\xBF\xBD\"}",
                                      R"(pty-exit {"id":"s1","code":null})",
                                  }));
}

TEST(PtyReader, ReadFailureIsReportedThenExit) {
    FakeShell shell;
    ScratchDir scratch;
    // A directory where the terminal belongs: every read fails with EISDIR.
    auto channel =
        SessionChannel::create(platform::UniqueFd(::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    ASSERT_TRUE(channel.ok());
    // No second thread is needed, because the first read fails and ends the loop; the posted
    // events are handled by the next call.
    run_pty_reader(ReaderParts{"s2", *channel, nullptr}, shell.terminal_events());
    shell.run_until([] { return false; }, std::chrono::milliseconds(0));
    EXPECT_EQ(event_lines(shell), (std::vector<std::string>{
                                      R"x(pty-error "PTY read error (s2): Is a directory (os error 21)")x",
                                      R"(pty-exit {"id":"s2","code":null})",
                                  }));
    // Input sent after the end is refused with the failure's text.
    EXPECT_EQ((*channel)->write("x").error_text(), "Is a directory (os error 21)");
}

// The write end stays open throughout, so the reader never sees an end of output and only the
// hang-up can finish it. Waiting for "before" shows that the loop was running by then.
TEST(PtyReader, HangUpEndsTheLoopWhileOutputIsStillOpen) {
    FakeShell shell;
    Pipe pipe;
    auto channel = SessionChannel::create(std::move(pipe.read_end));
    ASSERT_TRUE(channel.ok());
    std::thread reader([&] { run_pty_reader(ReaderParts{"s3", *channel, nullptr}, shell.terminal_events()); });
    pipe.send("before");
    ASSERT_TRUE(shell.run_until([&] { return shell.events.size() == 1; }));
    (*channel)->hang_up();
    ASSERT_TRUE(shell.run_until([&] { return shell.events.size() == 2; }));
    reader.join();
    EXPECT_EQ(event_lines(shell).back(), R"(pty-exit {"id":"s3","code":null})");
}

TEST(InputQueue, WritesNeverBlockAndArriveInOrder) {
    Pipe pipe;
    // With a write end that does not block, a full pipe turns bytes away instead of stopping the
    // test, and the queue has to keep them.
    ASSERT_EQ(::fcntl(pipe.write_end.get(), F_SETFL, O_NONBLOCK), 0);
    ::fcntl(pipe.write_end.get(), F_SETPIPE_SZ, 4096);
    InputQueue queue;
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += "chunk " + std::to_string(i) + "\n";
    const std::string_view all(expected);
    // The text is 20890 bytes, so each half is 10445, more than the 4096 bytes asked for as pipe
    // size. The first write therefore leaves a remainder, and the second must line up behind it.
    const std::size_t half = all.size() / 2;
    EXPECT_EQ(queue.write(pipe.write_end.get(), all.substr(0, half)).value(), InputQueue::Outcome::queued);
    EXPECT_EQ(queue.write(pipe.write_end.get(), all.substr(half)).value(), InputQueue::Outcome::queued);

    std::string received;
    char buffer[4096];
    while (received.size() < expected.size()) {
        const ssize_t got = ::read(pipe.read_end.get(), buffer, sizeof buffer);
        // The read end does not block either, so if a drain moved nothing, the next read would
        // return -1 and fail here instead of looping forever.
        ASSERT_GT(got, 0);
        received.append(buffer, static_cast<std::size_t>(got));
        queue.drain(pipe.write_end.get());
    }
    EXPECT_TRUE(received == expected);
    EXPECT_FALSE(queue.has_pending());
    // With nothing waiting and room in the pipe, the bytes go straight out, which the outcome
    // reports as sent.
    EXPECT_EQ(queue.write(pipe.write_end.get(), "now").value(), InputQueue::Outcome::sent);

    // After closing, the given error number decides the answer to later writes, even though the
    // pipe itself could still take them.
    queue.close(EIO);
    EXPECT_EQ(queue.write(pipe.write_end.get(), "late").error_text(), "Input/output error (os error 5)");
}

}  // namespace
}  // namespace trevalune::pty
