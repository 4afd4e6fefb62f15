/*
 * Accepts connections on a background thread and holds their descriptors open, so a client waits
 * until hang_up() or the destructor closes them. The list of descriptors is shared between that
 * thread and the test under one mutex, and a pipe tells the thread to stop.
 */
#pragma once
// A loopback HTTP server that hangs: it takes every connection and never answers, as a service
// that has stopped responding does. For the tests and the benchmarks alike.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace trevalune::testing {

class SilentServer {
public:
    SilentServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address has port 0, so bind lets the kernel choose a free port and getsockname reads
        // it back for url().
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4096) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("the silent server cannot listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { take_connections(); });
    }
    ~SilentServer() {
        (void)!::write(m_stop[1], "x", 1);
        // Joining first means no connection can be added after hang_up() has emptied the list, and
        // the thread no longer polls the descriptors closed below.
        m_thread.join();
        hang_up();
        ::close(m_listener);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/silent"; }
    // Connections taken so far.
    std::size_t taken() const { return m_taken.load(); }
    // Closes every connection taken so far: their requests end without an answer.
    void hang_up() {
        std::lock_guard lock(m_mutex);
        for (const int fd : m_connections) ::close(fd);
        m_connections.clear();
    }

private:
    void take_connections() {
        pollfd polled[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        // Waits without a timeout; the byte the destructor writes to the pipe makes polled[1]
        // ready and ends the loop.
        while (::poll(polled, 2, -1) >= 0 && polled[1].revents == 0) {
            if (polled[0].revents == 0) continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(m_mutex);
            m_connections.push_back(fd);
            // Counted under the lock, after the descriptor is stored, so once taken() shows a
            // connection, hang_up() will close it. hang_up() does not lower the count.
            m_taken.fetch_add(1);
        }
    }

    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::atomic<std::size_t> m_taken{0};
    std::thread m_thread;
};

}  // namespace trevalune::testing
