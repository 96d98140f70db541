#pragma once

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace quibbet::bench {

// A private Xvfb for the benchmark's run; display() is empty when it could
// not be started. Given two processors or more, the server gets the last of
// them to itself and the benchmark, with the threads and programs it starts
// afterwards, the others: left to the scheduler, the two shared a processor
// in some runs and not in others, and a round trip to the server cost a
// different time in each.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"),
                        const_cast<char*>("3"),    const_cast<char*>("-screen"),
                        const_cast<char*>("0"),    const_cast<char*>("1024x768x24"),
                        const_cast<char*>("-br"),  const_cast<char*>("-nolisten"),
                        const_cast<char*>("tcp"),  nullptr};
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            pid_ = -1;
            close(fds[0]);
            return;
        }
        keepToOwnProcessor();
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

private:
    void keepToOwnProcessor() const {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
        int last = CPU_SETSIZE - 1;
        while (!CPU_ISSET(last, &allowed)) --last;
        cpu_set_t server;
        CPU_ZERO(&server);
        CPU_SET(last, &server);
        if (sched_setaffinity(pid_, sizeof server, &server) != 0) return;
        CPU_CLR(last, &allowed);
        sched_setaffinity(0, sizeof allowed, &allowed);
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace quibbet::bench
