/*
 * Makes one process the holder of a profile folder and lets later starts reach it.
 * ProfileClaim::take yields either the claim, whose serve then answers requests, or an empty
 * result, after which ask_claim_holder_to_present is the way to the holder. The two sides exchange
 * one fixed line each over a Unix stream socket, after checking the other's user. The lock alone
 * decides who holds the folder; the socket only carries the request, so the asker retries while
 * nobody listens yet.
 */
#include "platform/profile_claim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/directories.h"
#include "support/os_error.h"

namespace trevalune::platform {
namespace {

// Both texts include the line feed because read_line returns it too, so a line cut short never
// compares equal.
constexpr std::string_view kPresentRequest = "present\n";
constexpr std::string_view kPresentedAnswer = "presented\n";
// How long the holder waits for a connected start to say what it wants.
constexpr auto kRequestWait = std::chrono::seconds(2);
// Between tries to reach a holder whose socket is not there yet (it is still starting).
constexpr auto kConnectRetry = std::chrono::milliseconds(50);

// The socket's address through the folder's descriptor: short whatever the folder's path.
sockaddr_un socket_address(int folder) {
    // The folder's descriptor must stay open while the address is in use, since the path resolves
    // through it: descriptor 7 gives "/proc/self/fd/7/instance.socket".
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder,
                  std::string(kInstanceSocketName).c_str());
    return address;
}

// An O_PATH handle of the folder: enough to name the socket below it through /proc/self/fd.
Result<UniqueFd> open_folder_handle(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_os_error();
    return UniqueFd(fd);
}

Result<UniqueFd> new_socket() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return last_os_error();
    return UniqueFd(fd);
}

bool same_user(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Never negative, because poll takes a negative timeout as no limit: 1.9 ms left gives 1, and a
// deadline 5 ms past gives 0.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads until a line feed, end of stream or `deadline`; at most 64 bytes.
std::string read_line(int connection, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char buffer[64];
    // A line may come in pieces: after "pre" the next recv asks for at most 61 bytes, and "sent\n"
    // ends the loop. A timeout, an error or the end of the stream returns what has arrived so far.
    while (line.size() < sizeof buffer && (line.empty() || line.back() != '\n')) {
        pollfd watch{connection, POLLIN, 0};
        const int ready = ::poll(&watch, 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer - line.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line;
}

bool send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE, which by
        // default ends the process.
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace

Result<std::optional<ProfileClaim>> ProfileClaim::take(const std::filesystem::path& folder) {
    TRY(make_directories(folder, 0700));
    TRY_ASSIGN(UniqueFd folder_fd, open_folder_handle(folder));
    const int lock = ::openat(folder_fd.get(), std::string(kInstanceLockName).c_str(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) return last_os_error();
    UniqueFd lock_fd(lock);
    // The lock must come before the unlink below; without it, a later start could delete the
    // socket of a live holder. Each error return after this closes lock_fd and so gives the claim
    // up.
    while (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<ProfileClaim>();
        if (errno != EINTR) return last_os_error();
    }
    // Ours now: a socket file still there was left by a holder that died.
    if (::unlinkat(folder_fd.get(), std::string(kInstanceSocketName).c_str(), 0) != 0 && errno != ENOENT)
        return last_os_error();
    TRY_ASSIGN(UniqueFd listener, new_socket());
    const sockaddr_un address = socket_address(folder_fd.get());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 8) != 0)
        return last_os_error();
    return std::optional<ProfileClaim>(ProfileClaim(std::move(folder_fd), std::move(lock_fd), std::move(listener)));
}

void ProfileClaim::serve(const std::function<void()>& present) const {
    for (;;) {
        const int accepted = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            // These failures concern one connection or a shortage that may pass, so the loop goes
            // on; other errors end serving.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
                errno == ENOMEM)
                continue;
            return;
        }
        const UniqueFd connection(accepted);
        if (!same_user(connection.get())) continue;
        // The two-second limit keeps a silent client from holding up the starts queued behind it.
        // Skipping closes the connection, which the asker reports as no answer.
        if (read_line(connection.get(), std::chrono::steady_clock::now() + kRequestWait) != kPresentRequest) continue;
        // Runs before the answer is sent, so the asker hears back only once it has returned.
        present();
        (void)send_all(connection.get(), kPresentedAnswer);
    }
}

Result<void> ask_claim_holder_to_present(const std::filesystem::path& folder,
                                         std::chrono::steady_clock::time_point deadline) {
    TRY_ASSIGN(const UniqueFd folder_fd, open_folder_handle(folder));
    const sockaddr_un address = socket_address(folder_fd.get());
    for (;;) {
        TRY_ASSIGN(const UniqueFd connection, new_socket());
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            if (!same_user(connection.get())) return Error::of("the instance's socket belongs to another user");
            if (!send_all(connection.get(), kPresentRequest)) return last_os_error();
            if (read_line(connection.get(), deadline) == kPresentedAnswer) return {};
            return Error::of("the running instance did not answer");
        }
        // Not listening yet, or a socket file its holder left when it died.
        if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN && errno != EINTR) return last_os_error();
        // Gives up when the next pause would reach the deadline: with 120 ms left it sleeps at
        // about 120 and 70, then stops at 20.
        if (std::chrono::steady_clock::now() + kConnectRetry >= deadline)
            return Error::of("the running instance did not answer");
        std::this_thread::sleep_for(kConnectRetry);
    }
}

}  // namespace trevalune::platform
