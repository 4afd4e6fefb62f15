#pragma once
// The fake HTTPS service of tests/fakes/https_service.mjs as a child process: its own test CA, a
// free HTTPS and plain-HTTP port on 127.0.0.1, and the test build's network switches pointing
// every host's port 443 at the HTTPS port and port 80 at the plain one. Stopped (and the switches
// cleared) when the value goes. For the tests (fake_https_service.h) and the benchmarks alike.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace trevalune::testing {

class FakeHttpsService {
public:
    // `state` holds the CA, the certificates and the request log; `content` is served by path.
    explicit FakeHttpsService(const std::filesystem::path& state, const std::filesystem::path& content = {}) {
        int to_child[2], from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        const std::string script = std::string(TREVALUNE_SOURCE_DIR) + "/tests/fakes/https_service.mjs";
        std::vector<std::string> argv_text{"node", script, "--state", state.string()};
        if (!content.empty()) argv_text.insert(argv_text.end(), {"--content", content.string()});
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        m_stdin = to_child[1];
        if (spawned != 0) {
            ::close(from_child[0]);
            throw std::runtime_error("cannot start node");
        }
        // The ready line; the fake makes its certificates first, which takes a moment.
        std::string line;
        char c;
        while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(from_child[0]);
        if (line.empty()) throw std::runtime_error("the fake HTTPS service did not start");
        const auto ready = nlohmann::json::parse(line);
        m_https_port = ready.at("https").get<int>();
        m_http_port = ready.at("http").get<int>();
        m_ca_file = ready.at("ca").get<std::string>();
        m_log = ready.at("log").get<std::string>();
        ::setenv("CORVENTIS_TREVALUNE_TEST_CA_FILE", m_ca_file.c_str(), 1);
        ::setenv("CORVENTIS_TREVALUNE_TEST_CONNECT_TO", connect_to().c_str(), 1);
    }
    ~FakeHttpsService() {
        ::unsetenv("CORVENTIS_TREVALUNE_TEST_CA_FILE");
        ::unsetenv("CORVENTIS_TREVALUNE_TEST_CONNECT_TO");
        ::close(m_stdin);
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    FakeHttpsService(const FakeHttpsService&) = delete;
    FakeHttpsService& operator=(const FakeHttpsService&) = delete;

    int https_port() const { return m_https_port; }
    int http_port() const { return m_http_port; }
    const std::string& ca_file() const { return m_ca_file; }
    // The value of CORVENTIS_TREVALUNE_TEST_CONNECT_TO for this service.
    std::string connect_to() const {
        return ":443:127.0.0.1:" + std::to_string(m_https_port) + ",:80:127.0.0.1:" + std::to_string(m_http_port);
    }

    // Every request received so far, oldest first.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    // Requests whose path (without query) is `path`.
    std::vector<nlohmann::json> requests_to(const std::string& path) const {
        std::vector<nlohmann::json> out;
        for (auto& request : requests()) {
            const std::string url = request.at("url").get<std::string>();
            if (url.substr(0, url.find('?')) == path) out.push_back(request);
        }
        return out;
    }
    void forget_requests() const { std::ofstream(m_log, std::ios::trunc); }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_https_port = 0, m_http_port = 0;
    std::string m_ca_file, m_log;
};

}  // namespace trevalune::testing
