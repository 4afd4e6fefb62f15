#include "pty/shell_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "pty/process_tree.h"
#include "support/os_error.h"

namespace trevalune::pty {
namespace {

// Everything the child needs, built before fork: after it only async-signal-safe calls run.
struct ExecPlan {
    std::string path;
    std::vector<std::string> arguments;
    std::vector<std::string> variables;  // "NAME=value"
    std::vector<std::string> directories;  // tried in order; none usable: stay where we are
    std::vector<char*> argv;
    std::vector<char*> envp;

    // Points argv and envp at the strings; called once the plan stays where it is.
    void point_arrays() {
        argv.clear();
        envp.clear();
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
};

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_executable_file(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A program named without a slash is looked up on the command's own PATH, as a shell would;
// absolute and relative paths, and names not found, are used as they are (exec then reports).
std::string resolve_program(const std::string& program, const Environment& environment) {
    if (program.empty() || program.find('/') != std::string::npos) return program;
    const std::string* path = find_variable(environment, "PATH");
    const std::string_view search = path ? std::string_view(*path) : std::string_view("/bin:/usr/bin");
    std::size_t begin = 0;
    while (begin <= search.size()) {
        std::size_t end = search.find(':', begin);
        if (end == std::string_view::npos) end = search.size();
        const std::string_view directory = search.substr(begin, end - begin);
        if (!directory.empty() && directory.front() == '/') {
            std::string candidate = std::string(directory) + "/" + program;
            if (is_executable_file(candidate)) return candidate;
        }
        begin = end + 1;
    }
    return program;
}

Result<ExecPlan> plan_exec(const ShellCommand& command) {
    const Error invalid = Error::of(os_error_text(EINVAL));
    ExecPlan plan;
    if (holds_nul(command.program)) return invalid;
    for (const std::string& argument : command.argv) {
        if (holds_nul(argument)) return invalid;
        plan.arguments.push_back(argument);
    }
    for (const auto& [name, value] : command.environment) {
        if (name.empty() || name.find('=') != std::string::npos || holds_nul(name) || holds_nul(value))
            return invalid;
        plan.variables.push_back(name + "=" + value);
    }
    if (command.working_directory) {
        if (holds_nul(*command.working_directory)) return invalid;
        plan.directories.push_back(*command.working_directory);
    }
    if (const std::string* home = find_variable(command.environment, "HOME"); home && !home->empty())
        plan.directories.push_back(*home);
    plan.path = resolve_program(command.program, command.environment);
    return plan;
}

[[noreturn]] void report_and_exit(int error_fd, int error_number) {
    while (::write(error_fd, &error_number, sizeof error_number) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

void close_from(int lowest) {
    if (::close_range(static_cast<unsigned>(lowest), ~0U, 0) == 0) return;
    rlimit limit{};
    const rlim_t highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                               ? limit.rlim_cur
                               : 65536;
    for (rlim_t fd = static_cast<rlim_t>(lowest); fd < highest; ++fd) ::close(static_cast<int>(fd));
}

// In the child, between fork and exec.
[[noreturn]] void exec_child(const ExecPlan& plan, int slave, int error_fd) {
    // Dispositions the program set (an ignored SIGPIPE, say) must not leak into the shell.
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr);
    sigset_t empty;
    ::sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);

    if (::setsid() < 0) report_and_exit(error_fd, errno);
    // Keep both descriptors clear of 0..3 before the standard streams and the pipe take them.
    if (slave < 4 && (slave = ::fcntl(slave, F_DUPFD_CLOEXEC, 4)) < 0) report_and_exit(error_fd, errno);
    if (error_fd < 4) {
        const int moved = ::fcntl(error_fd, F_DUPFD_CLOEXEC, 4);
        if (moved < 0) report_and_exit(error_fd, errno);
        error_fd = moved;
    }
    if (::ioctl(slave, TIOCSCTTY, 0) < 0) report_and_exit(error_fd, errno);
    for (int stream = 0; stream < 3; ++stream)
        if (::dup2(slave, stream) < 0) report_and_exit(error_fd, errno);
    if (::dup3(error_fd, 3, O_CLOEXEC) < 0) report_and_exit(error_fd, errno);
    error_fd = 3;
    close_from(4);

    for (const std::string& directory : plan.directories)
        if (::chdir(directory.c_str()) == 0) break;
    ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
    report_and_exit(error_fd, errno);
}

}  // namespace

Result<std::shared_ptr<ShellProcess>> ShellProcess::spawn(const ShellCommand& command, const PseudoTerminal& terminal) {
    TRY_ASSIGN(ExecPlan plan, plan_exec(command));
    plan.point_arrays();
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return last_os_error();
    platform::UniqueFd error_read(pipe_fds[0]);
    platform::UniqueFd error_write(pipe_fds[1]);

    // No signal handler of ours may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t original;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &original);
    const pid_t pid = ::fork();
    if (pid == 0) exec_child(plan, terminal.slave(), error_write.get());
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &original, nullptr);
    if (pid < 0) return Error::of(os_error_text(fork_error));

    error_write.reset();
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(error_read.get(), &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return Error::of(os_error_text(exec_error));
    }
    return std::shared_ptr<ShellProcess>(new ShellProcess(pid));
}

ShellProcess::~ShellProcess() {
    bool reaped = false;
    {
        std::lock_guard lock(m_mutex);
        reaped = m_reaped;
    }
    if (!reaped) {
        kill_tree();
        reap();
    }
}

void ShellProcess::kill_tree() {
    std::lock_guard lock(m_mutex);
    if (m_reaped) return;
    // Collected before anything dies: a killed parent's children lose their link to it.
    const std::vector<pid_t> descendants = process_descendants(m_pid);
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    for (const pid_t descendant : descendants) ::kill(descendant, SIGKILL);
}

void ShellProcess::reap() {
    // Wait without reaping, so the pid stays ours while kill_tree may still use it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(m_mutex);
    if (m_reaped) return;
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
}

}  // namespace trevalune::pty
