/*
 * Checks single reads and writes on descriptors that do not block, and the wait that tells which
 * descriptors are ready. The tests use real pipes, brought into the wanted state by writing to
 * them, filling them or closing one end. A Transfer carries a byte count and an error, and both
 * are needed to tell "nothing now" from "the end".
 */
#include "platform/nonblocking_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/unique_fd.h"

namespace trevalune::platform {
namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// Both ends are made nonblocking: otherwise a read from the empty pipe or a write to the full one
// would hang the test.
Pipe nonblocking_pipe() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe(ends), 0);
    Pipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
    EXPECT_TRUE(set_nonblocking(pipe.read_end.get()).ok());
    EXPECT_TRUE(set_nonblocking(pipe.write_end.get()).ok());
    return pipe;
}

TEST(NonblockingIo, ReadsTellBytesNothingNowAndTheEndApart) {
    Pipe pipe = nonblocking_pipe();
    std::array<char, 16> buffer{};

    // The write end is still open, so an empty pipe means "nothing now", not the end.
    const Transfer empty = read_once(pipe.read_end.get(), buffer.data(), buffer.size());
    EXPECT_EQ(empty.bytes, 0u);
    EXPECT_TRUE(empty.would_block());

    const Transfer written = write_once(pipe.write_end.get(), "hello");
    EXPECT_EQ(written.bytes, 5u);
    EXPECT_EQ(written.error, 0);
    const Transfer got = read_once(pipe.read_end.get(), buffer.data(), buffer.size());
    EXPECT_EQ(std::string(buffer.data(), got.bytes), "hello");
    EXPECT_EQ(got.error, 0);

    // With the last writer gone, a read gives 0 bytes again, but now with error 0. Only the error
    // sets this apart from the empty pipe above.
    pipe.write_end.reset();
    const Transfer end = read_once(pipe.read_end.get(), buffer.data(), buffer.size());
    EXPECT_EQ(end.bytes, 0u);
    EXPECT_EQ(end.error, 0);
    EXPECT_FALSE(end.would_block());

    // A real failure also moves no bytes, yet must not look like something to retry.
    const Transfer closed = read_once(-1, buffer.data(), buffer.size());
    EXPECT_EQ(closed.error, EBADF);
    EXPECT_FALSE(closed.would_block());
}

TEST(NonblockingIo, AFullPipeWouldBlockAndTakesAPrefixFirst) {
    Pipe pipe = nonblocking_pipe();
    const std::string chunk(64 * 1024, 'x');
    std::size_t taken = 0;
    Transfer written;
    // Nobody reads, so the pipe fills up and the loop ends. A write may take only part of the
    // chunk, hence the sum.
    do {
        written = write_once(pipe.write_end.get(), chunk);
        taken += written.bytes;
    } while (written.bytes > 0);
    // The loop would also end on some other error; this shows that it ended because the pipe was
    // full.
    EXPECT_TRUE(written.would_block());
    EXPECT_GT(taken, 0u);
}

TEST(NonblockingIo, WaitMarksWhatEachDescriptorIsReadyFor) {
    Pipe data = nonblocking_pipe();
    Pipe hung_up = nonblocking_pipe();
    ASSERT_EQ(write_once(data.write_end.get(), "x").bytes, 1u);
    hung_up.write_end.reset();
    // Made after the other pipes, so that none of them can be given the number freed here.
    int spare[2] = {-1, -1};
    ASSERT_EQ(::pipe(spare), 0);
    ::close(spare[0]);
    ::close(spare[1]);  // a descriptor number nothing holds now

    struct Case {
        const char* what;
        Watched watched;
        bool readable, writable, failed, invalid;
    };
    // The hung-up pipe is empty, so its hang-up is marked as failed and not as readable.
    const Case cases[] = {
        {"data to read", {data.read_end.get(), true, false}, true, false, false, false},
        {"room to write", {data.write_end.get(), false, true}, false, true, false, false},
        {"a hang-up", {hung_up.read_end.get(), true, false}, false, false, true, false},
        {"no open descriptor", {spare[0], true, false}, false, false, false, true},
    };
    for (const Case& each : cases) {
        // Beside each: a descriptor asked for nothing, and a free place; neither is ever marked.
        std::array<Watched, 3> watched{each.watched, Watched{hung_up.read_end.get(), false, false}, Watched{}};
        // Each case has something to report at once, so the wait needs no time limit.
        ASSERT_EQ(wait_until_ready(watched), 0) << each.what;
        EXPECT_EQ(watched[0].readable, each.readable) << each.what;
        EXPECT_EQ(watched[0].writable, each.writable) << each.what;
        EXPECT_EQ(watched[0].failed, each.failed) << each.what;
        EXPECT_EQ(watched[0].invalid, each.invalid) << each.what;
        // poll reports a hang-up even for a descriptor asked for nothing, so the hung-up pipe in
        // place 1 must be kept out of the marks on purpose.
        for (std::size_t i = 1; i < watched.size(); ++i)
            EXPECT_FALSE(watched[i].readable || watched[i].writable || watched[i].failed || watched[i].invalid)
                << each.what;
    }
}

}  // namespace
}  // namespace trevalune::platform
