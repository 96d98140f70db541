#pragma once

// A headless Chromium driven in real time through its DevTools protocol, on
// the pipe that --remote-debugging-pipe opens (fd 3 in, fd 4 out): JSON
// messages, each ended by a NUL byte. It needs no library beyond the browser.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace quibbet {

class DevTools {
public:
    // Starts the browser with a profile in `profile` and attaches to its page.
    explicit DevTools(const QString& profile) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("no pipe");
        // Out of the way of 3 and 4, which the browser gets them as.
        const int browserIn = fcntl(in[0], F_DUPFD_CLOEXEC, 10);
        const int browserOut = fcntl(out[1], F_DUPFD_CLOEXEC, 10);
        toBrowser_ = fcntl(in[1], F_DUPFD_CLOEXEC, 10);
        fromBrowser_ = fcntl(out[0], F_DUPFD_CLOEXEC, 10);
        for (const int fd : {in[0], in[1], out[0], out[1]}) close(fd);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, browserIn, 3);
        posix_spawn_file_actions_adddup2(&actions, browserOut, 4);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<QByteArray> args = {"chromium-headless-shell",
                                        "--headless",
                                        "--no-sandbox",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--remote-debugging-pipe",
                                        "--user-data-dir=" + profile.toUtf8(),
                                        "about:blank"};
        std::vector<char*> argv;
        for (QByteArray& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(browserIn);
        close(browserOut);
        if (failed) throw std::runtime_error("chromium-headless-shell did not start");

        // The page the browser opened, and a session on it.
        for (int tries = 0; session_.isEmpty() && tries < 50; ++tries) {
            for (const QJsonValue target : call("Target.getTargets")["targetInfos"].toArray()) {
                if (target["type"].toString() != "page") continue;
                session_ = call("Target.attachToTarget",
                                {{"targetId", target["targetId"]}, {"flatten", true}})["sessionId"]
                               .toString();
                break;
            }
            if (session_.isEmpty()) usleep(100'000);
        }
        if (session_.isEmpty()) throw std::runtime_error("the browser opened no page");
    }

    ~DevTools() {
        try {
            call("Browser.close");
        } catch (const std::exception&) {
        }
        close(toBrowser_);
        close(fromBrowser_);
        waitpid(pid_, nullptr, 0);
    }

    DevTools(const DevTools&) = delete;
    DevTools& operator=(const DevTools&) = delete;

    // Sends a command to the page (to the browser for Target.* and Browser.*) and
    // returns its result, reading past the events that come before it.
    QJsonObject call(const QString& method, const QJsonObject& params = {}) {
        QJsonObject message{{"id", ++lastId_}, {"method", method}, {"params", params}};
        if (!method.startsWith("Target.") && !method.startsWith("Browser.") &&
            !session_.isEmpty()) {
            message["sessionId"] = session_;
        }
        const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(toBrowser_, bytes.data() + done, size_t(bytes.size() - done));
            if (n <= 0) throw std::runtime_error("the browser closed its pipe");
            done += n;
        }
        for (;;) {
            const QJsonObject reply = QJsonDocument::fromJson(next()).object();
            if (reply["id"].toInt() != lastId_) continue;
            if (reply.contains("error")) {
                throw std::runtime_error(
                    (method + ": " + reply["error"]["message"].toString()).toStdString());
            }
            return reply["result"].toObject();
        }
    }

    // What `expression` gives in the page, as JSON; with `gesture`, run as if
    // the user's click or key had started it.
    QJsonValue evaluate(const QString& expression, bool gesture = false) {
        const QJsonObject result = call("Runtime.evaluate", {{"expression", expression},
                                                             {"returnByValue", true},
                                                             {"awaitPromise", true},
                                                             {"userGesture", gesture}});
        return result["result"]["value"];
    }

    // Reads what the browser says for `ms` of real time, so that its pipe
    // never fills.
    void wait(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            pollfd fd{fromBrowser_, POLLIN, 0};
            if (poll(&fd, 1, int(ms - clock.elapsed())) > 0) readMore();
        }
    }

private:
    QByteArray next() {
        for (;;) {
            const qsizetype end = buffer_.indexOf('\0');
            if (end >= 0) {
                const QByteArray message = buffer_.left(end);
                buffer_.remove(0, end + 1);
                return message;
            }
            pollfd fd{fromBrowser_, POLLIN, 0};
            if (poll(&fd, 1, 60'000) <= 0) throw std::runtime_error("the browser did not answer");
            readMore();
        }
    }

    void readMore() {
        char chunk[65536];
        const ssize_t n = read(fromBrowser_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("the browser closed its pipe");
        buffer_.append(chunk, n);
    }

    pid_t pid_ = 0;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int lastId_ = 0;
    QString session_;
    QByteArray buffer_;
};

}  // namespace quibbet
