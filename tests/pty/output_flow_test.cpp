// Terminal resources stay bounded: output waits for the page to finish with it, input waits in a
// bounded queue, and a shell that ended leaves no descriptor behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "pty/output_credit.h"
#include "pty/pty_reader.h"
#include "pty/pty_test_support.h"
#include "support/unicode.h"

namespace trevalune {
namespace {
using pty::OutputCredit;
using testing::FakeShell;
using testing::PtyTest;

TEST(OutputCredit, PausesAboveTheHighMarkAndResumesOnlyAtTheLowMark) {
    constexpr std::size_t high = OutputCredit::kHighMark;
    constexpr std::size_t low = OutputCredit::kLowMark;
    struct Step {
        long long change;  // > 0 spent by the reader, < 0 given back by the page
        bool may_read;
        bool wakes;  // what give_back answers
    };
    const Step steps[] = {
        {static_cast<long long>(high), true, false},          // at the mark: still reading
        {1, false, false},                                    // above it: paused
        {-static_cast<long long>(high - low), false, false},  // low + 1: still paused
        {-1, true, true},                                     // at the low mark: reading, reader woken
        {static_cast<long long>(high - low), true, false},    // back up to the mark: reading
        {-static_cast<long long>(2 * high), true, true},      // too much given back counts as none out
    };
    OutputCredit credit;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        bool woke = false;
        if (step.change > 0)
            credit.spend(static_cast<std::size_t>(step.change));
        else
            woke = credit.give_back(static_cast<std::size_t>(-step.change));
        EXPECT_EQ(woke, step.wakes) << "step " << i;
        EXPECT_EQ(credit.may_read(), step.may_read) << "step " << i;
    }
    EXPECT_EQ(credit.outstanding(), 0u);
}

// A page that finishes with output late: it gives credit back only once more than the high mark
// is out, so every reader must have stopped at the mark by then.
class FlowTest : public PtyTest {
protected:
    void SetUp() override {
        PtyTest::SetUp();
        shell.page_listens = true;
    }

    // Runs the window thread until `done`, giving back the credit of the sessions in `acking`
    // whenever more than the high mark of theirs is out. Checks on every event that no session
    // ever has more out than the mark plus one read.
    bool run_acking_late(const std::set<std::string>& acking, const std::function<bool()>& done) {
        return shell.run_until([&] {
            for (; m_seen < shell.events.size(); ++m_seen) {
                const auto& event = shell.events[m_seen];
                const std::string id = event.payload.at("id").get<std::string>();
                if (event.name == "pty-exit") m_exited.insert(id);
                if (event.name != "pty-output") continue;
                m_out[id] += utf16_length(event.payload.at("data").get<std::string>());
                EXPECT_LE(m_out[id], OutputCredit::kHighMark + pty::kReadBufferBytes + 4)
                    << "reader went on past the mark";
                if (acking.contains(id) && m_out[id] > OutputCredit::kHighMark) {
                    manager.acknowledge(id, m_out[id]);
                    m_out[id] = 0;
                    ++m_pauses;
                }
            }
            return done();
        });
    }

    std::size_t out(const std::string& id) { return m_out[id]; }
    bool exited(const std::string& id) const { return m_exited.contains(id); }

    std::map<std::string, std::size_t> m_out;
    std::set<std::string> m_exited;
    std::size_t m_seen = 0;
    int m_pauses = 0;
};

std::string counter_lines(int last) {
    std::string text;
    for (int i = 1; i <= last; ++i) text += std::to_string(i) + "\r\n";
    return text;
}

TEST_F(FlowTest, OutputWaitsForThePageAndArrivesWholeAndInOrder) {
    constexpr int last = 1500000;  // about 10.9 MB: several pauses
    const std::string id = spawn_script("seq 1 " + std::to_string(last));
    ASSERT_TRUE(run_acking_late({id}, [&] { return exited(id); }));
    EXPECT_GE(m_pauses, 2);
    const std::string output = events(id).output();
    EXPECT_TRUE(output == counter_lines(last)) << "received " << output.size() << " bytes, not the counter";
}

TEST_F(FlowTest, ASessionWhosePageNeverFinishesStallsAloneAndGoesOnOnceItDoes) {
    constexpr int last = 800000;  // about 5.7 MB: more than the high mark
    const std::string stalled = spawn_script("seq 1 " + std::to_string(last));
    const std::string flowing = spawn_script("seq 1 " + std::to_string(last));
    ASSERT_TRUE(run_acking_late({flowing}, [&] { return exited(flowing) && out(stalled) > OutputCredit::kHighMark; }));
    EXPECT_FALSE(exited(stalled));
    EXPECT_TRUE(events(flowing).output() == counter_lines(last));

    manager.acknowledge(stalled, out(stalled));
    m_out[stalled] = 0;
    ASSERT_TRUE(run_acking_late({stalled}, [&] { return exited(stalled); }));
    EXPECT_TRUE(events(stalled).output() == counter_lines(last));
}

TEST_F(PtyTest, OutputNoPageListensToNeedsNoAcknowledgement) {
    const std::string id = spawn_script("seq 1 400000");
    ASSERT_TRUE(wait_for_exit(id));
    EXPECT_TRUE(events(id).output() == counter_lines(400000));
}

TEST_F(PtyTest, EndingEverySessionEndsTheirShells) {
    const std::string first = spawn_interactive();
    const std::string second = spawn_interactive();
    manager.end_all();
    ASSERT_TRUE(wait_for_exit(first));
    ASSERT_TRUE(wait_for_exit(second));
    EXPECT_EQ(manager.write(first, "x").error_text(), "PTY session not found: " + first);
}

TEST_F(PtyTest, ShellsThatEndedLeaveNoDescriptorsWhileTheirSessionsStay) {
    std::vector<std::string> ids;
    for (int i = 0; i < 300; ++i) ids.push_back(spawn_script("exit 0"));
    for (const std::string& id : ids) ASSERT_TRUE(wait_for_exit(id));
    EXPECT_TRUE(testing::poll_until([&] { return readers_finished(); })) << testing::open_descriptor_count() << " open";
    // Still registered: a write says why it cannot go, a resize has nothing to do.
    EXPECT_EQ(manager.write(ids.front(), "x").error_text(), "Failed to write to PTY: Input/output error (os error 5)");
    EXPECT_TRUE(manager.resize(ids.back(), 100, 30).ok());
}

TEST_F(PtyTest, APasteLargerThanTheBoundArrivesWholeThroughCat) {
    const std::string id = spawn_script("stty raw -echo; printf READY; exec cat");
    ASSERT_TRUE(wait_for_output(id, "READY"));
    std::string paste;
    paste.reserve(50'000'000);
    for (int line = 0; paste.size() < 50'000'000; ++line) paste += "line " + std::to_string(line) + " of the paste\n";
    paste.resize(50'000'000);
    ASSERT_GT(paste.size(), pty::InputQueue::kMaxPendingBytes);
    ASSERT_TRUE(manager.write(id, paste).ok());

    // What cat echoed back, counted as it arrives.
    std::string echoed;
    std::size_t seen = 0;
    const bool whole = shell.run_until(
        [&] {
            for (; seen < shell.events.size(); ++seen) {
                const auto& event = shell.events[seen];
                if (event.name == "pty-output" && event.payload.at("id") == id)
                    echoed += event.payload.at("data").get_ref<const std::string&>();
            }
            return echoed.size() >= 5 + paste.size();
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(whole) << echoed.size() << " bytes back of " << 5 + paste.size();
    EXPECT_TRUE(echoed == "READY" + paste) << "the paste came back changed";
}

TEST_F(PtyTest, AWriteWhileMoreThanTheBoundWaitsIsRefusedWholeAndTheQueueGoesOn) {
    const std::string id = spawn_script("stty raw -echo; printf READY; exec sleep 1000");
    ASSERT_TRUE(wait_for_output(id, "READY"));
    ASSERT_TRUE(manager.write(id, std::string(pty::InputQueue::kMaxPendingBytes + 1'000'000, 'p')).ok());
    const std::string refused = manager.write(id, "x").error_text();
    EXPECT_TRUE(
        refused.starts_with("Failed to write to PTY: the input would not fit in the 16 MiB the terminal "
                            "may hold for the shell (1 bytes given, "))
        << refused;
    EXPECT_TRUE(refused.ends_with(" still waiting); nothing of it was written")) << refused;
}

struct Pipe {
    platform::UniqueFd read_end, write_end;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
    std::size_t unread() const {
        int bytes = 0;
        ::ioctl(read_end.get(), FIONREAD, &bytes);
        return static_cast<std::size_t>(bytes);
    }
};

// Reads the pipe, draining the queue into it, until `size` bytes came.
std::string read_through(Pipe& pipe, pty::InputQueue& queue, std::size_t size) {
    std::string received;
    std::vector<char> buffer(1 << 16);
    while (received.size() < size) {
        const ssize_t got = ::read(pipe.read_end.get(), buffer.data(), buffer.size());
        if (got > 0) received.append(buffer.data(), static_cast<std::size_t>(got));
        queue.drain(pipe.write_end.get());
    }
    return received;
}

TEST(InputQueue, AWriteIsRefusedWholeOnlyWhenEarlierInputWaitsAndItWouldPassTheBound) {
    constexpr std::size_t bound = pty::InputQueue::kMaxPendingBytes;
    Pipe pipe;
    pty::InputQueue queue;
    // Nothing waiting: taken whatever its size, and the terminal gets what it has room for.
    const std::string paste(2 * bound, 'x');
    ASSERT_TRUE(queue.write(pipe.write_end.get(), paste).ok());
    EXPECT_GT(pipe.unread(), 0u);
    const std::size_t waiting_over = queue.pending_bytes();
    ASSERT_GT(waiting_over, bound);
    // More than the bound waits: even one byte is refused, and nothing of the queue changes.
    EXPECT_EQ(queue.write(pipe.write_end.get(), "z").error_text(),
              "the input would not fit in the 16 MiB the terminal may hold for the shell (1 bytes given, " +
                  std::to_string(waiting_over) + " still waiting); nothing of it was written");
    EXPECT_EQ(queue.pending_bytes(), waiting_over);
    EXPECT_TRUE(read_through(pipe, queue, paste.size()) == paste);
    EXPECT_FALSE(queue.has_pending());

    // Some input waits: a write that would take it past the bound is refused before any of it goes.
    const std::string first(bound - 4096, 'a');
    ASSERT_TRUE(queue.write(pipe.write_end.get(), first).ok());
    const std::size_t waiting = queue.pending_bytes();
    ASSERT_GT(waiting, 0u);
    EXPECT_FALSE(queue.write(pipe.write_end.get(), std::string(bound - waiting + 1, 'r')).ok());
    EXPECT_EQ(queue.pending_bytes(), waiting);
    ASSERT_TRUE(queue.write(pipe.write_end.get(), "z").ok());  // what fits still goes
    EXPECT_TRUE(read_through(pipe, queue, first.size() + 1) == first + "z");
    EXPECT_FALSE(queue.has_pending());
}

}  // namespace
}  // namespace trevalune
