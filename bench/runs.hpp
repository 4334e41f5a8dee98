// Running a measured program to its end and reading the key=value figures it prints.
#pragma once

#include "monotonic.hpp"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// POSIX has the program declare environ itself; glibc declares it too, under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

// A run's figures by name.
using Report = std::map<std::string, double>;

// Runs a command to its end; its wall time from just before the spawn, and its peak memory.
struct Run {
    bool ok = false;
    long long spawnedNs = 0;
    double wallMs = 0;
    double peakMiB = 0;
    std::string output;
};

inline Run run(std::vector<std::string> args) {
    Run r;
    char outPath[] = "/tmp/mirrowen-bench-XXXXXX";
    const int out = mkstemp(outPath);
    if (out < 0) return r;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t pid = -1;
    r.spawnedNs = monotonicNs();
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (failed == 0) wait4(pid, &status, 0, &usage);
    r.wallMs = static_cast<double>(monotonicNs() - r.spawnedNs) / 1e6;
    r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024;
    r.ok = failed == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(outPath);
    r.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    close(out);
    std::remove(outPath);
    return r;
}

inline Report parse(const std::string& text) {
    Report report;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) report[line.substr(0, eq)] = std::atof(line.c_str() + eq + 1);
    }
    return report;
}

