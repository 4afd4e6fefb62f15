#pragma once
// What the network benchmarks share: timing and order statistics, this process's peak memory, and
// the plain libcurl request each one is measured beside.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace trevalune::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The value below which `fraction` of `values` lie (nearest rank); 0 for none.
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}
inline double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when absent.
inline long status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Sets the peak resident size (VmHWM) back to the present one, so the next peak is one step's.
inline bool reset_peak_memory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

inline double kib_to_mb(long kib) { return static_cast<double>(kib) * 1024 / 1e6; }

// One GET with a fresh libcurl handle, as a program that needs just that would send it: the same
// CA file and connect-to entries the test build's switches give our client, certificate and host
// checks on. Returns the bytes received, or -1 after printing libcurl's error.
struct PlainGet {
    std::string url;
    std::string ca_file;
    std::vector<std::string> connect_to;
    std::vector<std::string> headers;  // "Name: value" lines, sent in this order
    bool keep_body = true;             // false: the body is counted and dropped (the wire alone)
};

inline long long plain_libcurl_get(const PlainGet& get, std::string* body = nullptr) {
    struct Sink {
        std::string* body;
        long long bytes = 0;
    } sink{get.keep_body ? body : nullptr};
    CURL* curl = curl_easy_init();
    if (!curl) return -1;
    curl_slist* connect_to = nullptr;
    for (const std::string& entry : get.connect_to) connect_to = curl_slist_append(connect_to, entry.c_str());
    curl_slist* headers = nullptr;
    for (const std::string& line : get.headers) headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, get.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, get.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
            auto& into = *static_cast<Sink*>(user);
            into.bytes += static_cast<long long>(size * count);
            if (into.body) into.body->append(data, size * count);
            return size * count;
        });
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(connect_to);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        std::fprintf(stderr, "plain libcurl GET %s: %s\n", get.url.c_str(), curl_easy_strerror(code));
        return -1;
    }
    return sink.bytes;
}

}  // namespace trevalune::bench
