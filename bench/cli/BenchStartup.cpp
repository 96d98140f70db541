// How long quibbet-cli takes to start, and how much memory, for the commands
// that need neither pictures nor video: --version, check of a small file and
// import of a small recording. Compared with a program that loads QtCore
// alone and prints a version, started the same way in the same run. Export
// of a small file as a recording is shown beside them, through quibbet-cli
// and by export's own program directly: what running the one in the other's
// place costs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace {

using quibbet::bench::median;

constexpr int kRounds = 61;

struct Start {
    double ms = 0;
    double peakMiB = 0;
};

// Runs `args` to its end with its output thrown away; the wall time and the
// child's peak resident memory.
Start run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return {std::chrono::duration<double, std::milli>(end - begin).count(),
            double(usage.ru_maxrss) / 1024};
}

}  // namespace

int main() {
    QTemporaryDir dir;
    const QString faces = dir.filePath("faces.txt");
    const QString cast = dir.filePath("rec.cast");
    {
        QFile file(faces);
        file.open(QIODevice::WriteOnly);
        file.write("(o_o)\r\n<400>\r\n(-_-)\r\n<150>\r\n");
    }
    {
        QFile file(cast);
        file.open(QIODevice::WriteOnly);
        file.write(
            "{\"version\": 2, \"width\": 20, \"height\": 3}\n[0, \"o\", \"one\"]\n"
            "[0.5, \"o\", \"\\rtwo\"]\n");
    }
    const std::string cli = QUIBBET_CLI;
    const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
        {"--version", {cli, "--version"}},
        {"check", {cli, "check", faces.toStdString()}},
        {"import",
         {cli, "import", cast.toStdString(), "-o", dir.filePath("out.txt").toStdString()}},
        {"export",
         {cli, "export", faces.toStdString(), "-o", dir.filePath("out.cast").toStdString()}},
        {"export, its program directly",
         {QUIBBET_CLI_EXPORT, "export", faces.toStdString(), "-o",
          dir.filePath("direct.cast").toStdString()}},
    };
    const std::vector<std::string> baseline = {STARTUP_BASELINE};

    // Rounds alternate the programs, so that a busy machine slows them alike,
    // and --version's ratio is taken within a round, between neighbours,
    // the baseline before it in one round and after it in the next. A start
    // takes a few milliseconds: a single preempted one moves a short median,
    // so there are many rounds.
    std::vector<double> baseMs, versionRatios;
    std::vector<std::vector<double>> ms(commands.size());
    double basePeak = 0;
    std::vector<double> peaks(commands.size());
    run(baseline);
    for (const auto& command : commands) run(command.second);
    for (int round = 0; round < kRounds; ++round) {
        Start version;
        const bool baseFirst = round % 2 == 0;
        if (!baseFirst) version = run(commands[0].second);
        const Start base = run(baseline);
        if (baseFirst) version = run(commands[0].second);
        baseMs.push_back(base.ms);
        basePeak = base.peakMiB;
        ms[0].push_back(version.ms);
        peaks[0] = version.peakMiB;
        versionRatios.push_back(version.ms / base.ms);
        for (std::size_t i = 1; i < commands.size(); ++i) {
            const Start start = run(commands[i].second);
            ms[i].push_back(start.ms);
            peaks[i] = start.peakMiB;
        }
    }
    const double base = median(baseMs);
    std::printf("QtCore alone: %.1f ms, %.1f MiB (median of %d)\n", base, basePeak, kRounds);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::printf("quibbet-cli %s: %.1f ms, %.1f MiB\n", commands[i].first, median(ms[i]),
                    peaks[i]);
    }
    std::printf(
        "BENCH cli startup ratio %.2f (quibbet-cli --version over a program with QtCore alone)\n",
        median(versionRatios));
    return 0;
}
