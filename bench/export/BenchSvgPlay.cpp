// Plays the SVGs of a film of 3,591 frames, shaped as shared text animations
// are, and of a story of 3,500 frames, in which several figures move at once,
// in a headless Chromium in real time, and prints how many of the pictures
// due were never on screen: the SVG opened as a page of its own notes its
// clock at every frame the browser draws, and a picture that no frame drew
// between its start and the next picture's was missed. It plays each again
// with the page slowed four times, as a busy machine slows it. Also prints
// how long each SVG takes to load in an <img>, against the load of the same
// SVG made still, in turns in the same browser, and how much the renderer
// grows while it plays there, against 60 MB, before and after the garbage of
// its frames is collected; and what the SVG holds.
//
// With files as arguments it plays those SVGs instead, each against the
// timeline of the animation text given first: bench_svg_play TEXT SVG...
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPalette>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Check.h"
#include "DesignFonts.h"
#include "DevTools.h"
#include "Export.h"
#include "Stories.h"
#include "TextCodec.h"

namespace {

using namespace quibbet;
using namespace quibbet::exporting;

constexpr int kFilmFrames = 3591;
constexpr int kStoryFrames = 3500;
constexpr int kPlayMs = 20'000;
constexpr int kImagePlayMs = 10'000;
// The page slowed this many times, as a busy machine slows it.
constexpr int kSlowdown = 4;
// Rounds of loads in an <img>, after the one that plays: in each, the SVG and
// the same SVG made still, in turns.
constexpr int kLoadRounds = 31;
// What a long SVG may grow the renderer by in an <img>.
constexpr double kMemoryBarBytes = 60e6;

// The pictures as a viewer of the animation sees them: the start of each,
// frames shown for no time left out and a frame that repeats the one before
// counted as one; and the time of a whole round.
struct Timeline {
    std::vector<std::int64_t> starts;
    std::int64_t totalMs = 0;
};

Timeline timelineOf(const QByteArray& text) {
    Timeline timeline;
    QString up;
    checkAnimation(text, [&](const CheckedFrame& frame) {
        if (frame.delay <= 0) return;
        const QString shown = decodeAnimationText(frame.text);
        if (timeline.starts.empty() || shown != up) timeline.starts.push_back(timeline.totalMs);
        up = shown;
        timeline.totalMs += frame.delay;
    });
    return timeline;
}

// The renderers of the browser whose profile this is, from /proc: the
// processes under that browser started as renderers.
struct Renderers {
    long kiB = 0;        // resident memory
    double seconds = 0;  // processor time used
};

// A file of /proc, or nothing once its process has gone: a read of a process
// that ends half-way fails, and a stream would throw.
std::string procFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    close(fd);
    return text;
}

Renderers renderers(const QString& profile) {
    struct Process {
        long parent = 0;
        std::string args;
        long kiB = 0;
        double seconds = 0;
    };
    std::map<long, Process> processes;
    DIR* proc = opendir("/proc");
    if (!proc) return {};
    const double ticks = double(sysconf(_SC_CLK_TCK));
    while (const dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        Process& process = processes[std::stol(pid)];
        process.args = procFile("/proc/" + pid + "/cmdline");
        std::replace(process.args.begin(), process.args.end(), '\0', ' ');
        std::istringstream status(procFile("/proc/" + pid + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("PPid:", 0) == 0)
                process.parent = std::strtol(line.c_str() + 5, nullptr, 10);
            if (line.rfind("VmRSS:", 0) == 0)
                process.kiB = std::strtol(line.c_str() + 6, nullptr, 10);
        }
        // utime and stime, the 14th and 15th fields, after the name in
        // parentheses.
        const std::string stat = procFile("/proc/" + pid + "/stat");
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd != std::string::npos) {
            std::istringstream fields(stat.substr(nameEnd + 2));
            std::string field;
            double used = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i >= 14) used += std::strtod(field.c_str(), nullptr);
            }
            process.seconds = used / ticks;
        }
    }
    closedir(proc);
    const std::string mark = "--user-data-dir=" + profile.toStdString();
    Renderers total;
    for (const auto& [pid, process] : processes) {
        if (process.args.find("--type=renderer") == std::string::npos) continue;
        for (long up = process.parent; up > 1 && processes.count(up); up = processes[up].parent) {
            if (processes[up].args.find(mark) != std::string::npos) {
                total.kiB += process.kiB;
                total.seconds += process.seconds;
                break;
            }
        }
    }
    return total;
}

struct Played {
    int due = 0;             // pictures whose time came while the SVG played
    int missed = 0;          // of those, pictures that no drawn frame showed
    int frames = 0;          // frames the browser drew
    double loadMs = 0;       // median load in an <img>
    double stillLoadMs = 0;  // the same, the SVG made still
    double loadRatio = 0;    // median ratio of the two within a round
    long grownKiB = 0;
    long keptKiB = 0;
    double busy = 0;  // the renderer's processor time over the time played
    int slowDue = 0;  // the same, the page slowed kSlowdown times
    int slowMissed = 0;
};

// The pictures missed, from the SVG's clock at each frame the browser drew.
void countMissed(const Timeline& timeline, const QJsonArray& clock, Played& played) {
    if (clock.isEmpty() || timeline.totalMs <= 0) return;
    const auto pictureAt = [&](std::int64_t ms) {
        const std::int64_t inRound = ms % timeline.totalMs;
        const auto after =
            std::upper_bound(timeline.starts.begin(), timeline.starts.end(), inRound);
        return (ms / timeline.totalMs) * std::int64_t(timeline.starts.size()) +
               std::int64_t(after - timeline.starts.begin()) - 1;
    };
    std::vector<std::int64_t> seen;
    for (const QJsonValue t : clock) seen.push_back(pictureAt(std::int64_t(t.toDouble())));
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    played.frames = int(clock.size());
    played.due = int(seen.back() - seen.front() + 1);
    played.missed = played.due - int(seen.size());
}

void waitForLoad(DevTools& tools) {
    for (int tries = 0; tries < 600; ++tries) {
        if (tools.evaluate("document.readyState").toString() == "complete") return;
        tools.wait(100);
    }
}

// Each in a browser of its own, so that neither leaves memory to the other.
Played play(const QString& svg, const Timeline& timeline, const QString& profile) {
    Played played;
    {
        // In an <img>: its load, and the renderer's growth while it plays.
        DevTools tools(profile + "-image");
        tools.call("Page.enable");
        const QString page = QFileInfo(svg).dir().filePath(QStringLiteral("image.html"));
        QFile html(page);
        if (html.open(QIODevice::WriteOnly)) {
            html.write("<!DOCTYPE html><html><body style=\"margin:0\"></body></html>\n");
            html.close();
        }
        tools.call("Page.navigate", {{"url", QUrl::fromLocalFile(page).toString()}});
        waitForLoad(tools);
        tools.wait(1000);
        const long before = renderers(profile + "-image").kiB;
        // The same SVG made still: its <set> elements renamed to elements
        // that no browser knows, so that it keeps its bytes and its elements
        // and only loses its animation.
        const QString still = QFileInfo(svg).dir().filePath(QStringLiteral("still.svg"));
        {
            QFile in(svg), out(still);
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return played;
            QByteArray markup = in.readAll();
            markup.replace("<set ", "<tes ");
            if (out.write(markup) != markup.size()) return played;
        }
        // The image that plays, whose memory is measured, is the first load;
        // more loads of it follow once it has played.
        int copies = 0;
        const auto load = [&](const QString& file) {
            const QByteArray name = QJsonDocument(QJsonArray{QFileInfo(file).fileName()})
                                        .toJson(QJsonDocument::Compact);
            const int copy = copies++;
            return tools
                .evaluate(QStringLiteral("new Promise((loaded) => {"
                                         "  const image = new Image();"
                                         "  const from = performance.now();"
                                         "  image.onload = () => requestAnimationFrame("
                                         "    () => loaded(performance.now() - from));"
                                         "  image.src = %1[0] + (%2 ? '?' + %2 : '');"
                                         "  image.className = 'copy%2';"
                                         "  document.body.append(image); })")
                              .arg(QString::fromUtf8(name))
                              .arg(copy))
                .toDouble();
        };
        load(svg);
        tools.wait(kImagePlayMs);
        played.grownKiB = renderers(profile + "-image").kiB - before;
        // What stays of it once the garbage of its frames is collected.
        tools.call("HeapProfiler.collectGarbage");
        tools.wait(500);
        played.keptKiB = renderers(profile + "-image").kiB - before;
        tools.evaluate(QStringLiteral("document.querySelector('.copy0').remove()"));
        // One load takes some tens of milliseconds, which a neighbour's work
        // at the wrong moment doubles: the SVG and its still copy load in
        // turns, each under a name of its own so that the browser parses it
        // again, and each removed before the next.
        const auto loadOnce = [&](const QString& file) {
            const int copy = copies;
            const double ms = load(file);
            tools.evaluate(QStringLiteral("document.querySelector('.copy%1').remove()").arg(copy));
            return ms;
        };
        const bench::Interleaved loads = bench::interleaved(
            kLoadRounds, [&] { return loadOnce(svg); }, [&] { return loadOnce(still); });
        played.loadMs = loads.subject;
        played.stillLoadMs = loads.baseline;
        played.loadRatio = loads.ratio;
    }
    // The SVG as a page of its own: its clock at every frame drawn, at full
    // speed and slowed down.
    for (const int slowdown : {1, kSlowdown}) {
        DevTools tools(profile + "-page");
        tools.call("Page.enable");
        tools.call("Page.navigate", {{"url", QUrl::fromLocalFile(svg).toString()}});
        waitForLoad(tools);
        tools.call("Emulation.setCPUThrottlingRate", {{"rate", slowdown}});
        const double cpuBefore = renderers(profile + "-page").seconds;
        tools.evaluate(QStringLiteral("window.clock = []; window.done = false;"
                                      "{ const root = document.documentElement;"
                                      "  const from = performance.now();"
                                      "  const tick = (now) => {"
                                      "    clock.push(root.getCurrentTime() * 1000);"
                                      "    if (now - from < %1) requestAnimationFrame(tick);"
                                      "    else done = true;"
                                      "  };"
                                      "  requestAnimationFrame(tick); }")
                           .arg(kPlayMs));
        tools.wait(kPlayMs);
        for (int tries = 0; tries < 100 && !tools.evaluate("done").toBool(); ++tries) {
            tools.wait(100);
        }
        const double cpu = renderers(profile + "-page").seconds - cpuBefore;
        Played counted;
        countMissed(timeline, tools.evaluate("clock").toArray(), counted);
        if (slowdown == 1) {
            played.due = counted.due;
            played.missed = counted.missed;
            played.frames = counted.frames;
            played.busy = cpu / (kPlayMs / 1000.0);
        } else {
            played.slowDue = counted.due;
            played.slowMissed = counted.missed;
        }
    }
    return played;
}

// What a viewer keeps for the SVG: its elements and its size.
void describe(const char* name, const QString& svg) {
    QFile file(svg);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray markup = file.readAll();
    std::printf(
        "%s: %lld bytes, %lld <text>, %lld <tspan>, %lld <set>, %lld <g>\n", name,
        static_cast<long long>(markup.size()), static_cast<long long>(markup.count("<text")),
        static_cast<long long>(markup.count("<tspan")),
        static_cast<long long>(markup.count("<set")), static_cast<long long>(markup.count("<g")));
}

void report(const char* name, const Played& p) {
    std::printf(
        "%s: %d of %d pictures due missed in %d frames drawn (renderer busy %.0f%%), %d of %d "
        "slowed %d times; <img> load "
        "%.1f ms, made still %.1f ms, renderer grew %.1f MiB in %d s of play, %.1f MiB after "
        "collecting garbage\n",
        name, p.missed, p.due, p.frames, p.busy * 100, p.slowMissed, p.slowDue, kSlowdown, p.loadMs,
        p.stillLoadMs, double(p.grownKiB) / 1024, kImagePlayMs / 1000, double(p.keptKiB) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("profile"));
    try {
        if (argc > 2) {
            QFile text(QString::fromLocal8Bit(argv[1]));
            if (!text.open(QIODevice::ReadOnly)) return 0;
            const Timeline timeline = timelineOf(text.readAll());
            for (int i = 2; i < argc; ++i) {
                report(argv[i], play(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath(),
                                     timeline, profile));
            }
            return 0;
        }
        const struct {
            const char* name;
            int frames;
            QByteArray text;
        } animations[] = {
            {"film", kFilmFrames, bench::makeFilm(kFilmFrames)},
            {"story", kStoryFrames, bench::makeStory(kStoryFrames)},
        };
        for (const auto& animation : animations) {
            const QString name = QString::fromLatin1(animation.name);
            const QString input = dir.filePath(name + ".txt");
            QFile file(input);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(animation.text) != animation.text.size()) {
                return 0;
            }
            file.close();
            ExportOptions options;
            options.input = input;
            options.output = dir.filePath(name + ".svg");
            options.format = ExportFormat::Svg;
            options.font = designFont(FontKind::Fixed);
            options.background = QGuiApplication::palette().color(QPalette::Window);
            options.text = QGuiApplication::palette().color(QPalette::WindowText);
            exportAnimation(options);
            describe(animation.name, options.output);
            const Played played = play(options.output, timelineOf(animation.text), profile);
            report(animation.name, played);
            // The film's lines keep the names they had before the story's came.
            const std::string suffix = name == "film" ? "" : " " + name.toStdString();
            std::printf(
                "BENCH svg realtime%s ratio %.3f (pictures missed over pictures due, %d of %d, "
                "a %s of %d frames played %d s in Chromium)\n",
                suffix.c_str(), played.due > 0 ? double(played.missed) / played.due : 0.0,
                played.missed, played.due, animation.name, animation.frames, kPlayMs / 1000);
            std::printf(
                "BENCH svg realtime slowed%s ratio %.3f (pictures missed over pictures due, %d "
                "of %d, the same slowed %d times)\n",
                suffix.c_str(),
                played.slowDue > 0 ? double(played.slowMissed) / played.slowDue : 0.0,
                played.slowMissed, played.slowDue, kSlowdown);
            std::printf(
                "BENCH svg load %s ratio %.2f (<img> load over that of the same SVG made still, "
                "in turns, median of %d rounds, %.1f ms over %.1f ms)\n",
                animation.name, played.loadRatio, kLoadRounds, played.loadMs, played.stillLoadMs);
            std::printf(
                "BENCH svg memory %s ratio %.2f (renderer growth in %d s of play in an <img> over "
                "the bar of %.0f MB, %.1f MB; %.1f MB after collecting garbage)\n",
                animation.name, double(played.grownKiB) * 1024 / kMemoryBarBytes,
                kImagePlayMs / 1000, kMemoryBarBytes / 1e6, double(played.grownKiB) * 1024 / 1e6,
                double(played.keptKiB) * 1024 / 1e6);
        }
    } catch (const std::exception& e) {
        std::printf("bench_svg_play: %s\n", e.what());
    }
    return 0;
}
