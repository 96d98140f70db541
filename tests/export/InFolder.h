#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace quibbet {

// What a program run by a test did: its exit status (-1 when it crashed, -2
// when it did not start) and what it wrote.
struct Result {
    int status;
    QByteArray out;
    QByteArray err;
};

// A folder of the test's own, where it writes its inputs and runs the
// programs it checks; Base is the fixture it builds on.
template <class Base = testing::Test>
class InFolder : public Base {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    void write(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray read(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs a program in the folder, in `environment` where one is given.
    Result run(const QString& program, const QStringList& args,
               const QProcessEnvironment& environment = {}) const {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        if (!environment.isEmpty()) process.setProcessEnvironment(environment);
        process.start(program, args);
        if (!process.waitForStarted()) return {-2, {}, program.toUtf8() + " did not start"};
        process.waitForFinished(-1);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // The page as the browser leaves it once it holds `reported`, which the
    // page, or the script a test runs in it, writes when it has done what the
    // test waits for. The browser runs on virtual time, which goes on as fast
    // as the page lets it and which loading takes its share of: it is given
    // more until the page says so. `page` may end in "#FRAGMENT".
    QByteArray domOnce(const QString& page, const QByteArray& reported,
                       const QStringList& flags = {}) const {
        const QStringList parts = page.split('#');
        QUrl url = QUrl::fromLocalFile(path(parts[0]));
        if (parts.size() > 1) url.setFragment(parts[1]);
        Result r{-2, {}, {}};
        for (int budget = 2000; budget <= 128000; budget *= 4) {
            r = run("chromium-headless-shell",
                    QStringList{"--no-sandbox", "--headless", "--disable-gpu", "--disable-quic",
                                "--no-first-run", "--disable-background-networking",
                                "--disable-component-update", "--disable-sync",
                                "--user-data-dir=" + path("profile-" + parts[0])} +
                        flags +
                        QStringList{QStringLiteral("--virtual-time-budget=%1").arg(budget),
                                    "--dump-dom", url.toString()});
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            if (r.status != 0 || r.out.contains(reported)) return r.out;
        }
        ADD_FAILURE() << page.toStdString() << " never showed " << reported.toStdString() << ":\n"
                      << r.out.toStdString();
        return r.out;
    }

    // A copy of `page`, written as `name`, that runs `script` after the
    // page's own, with the page's policy allowing it.
    QString withScriptAfter(const QString& page, const QByteArray& script, const QString& name) {
        QByteArray copy = read(page);
        const QByteArray hash =
            QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64();
        copy.replace("script-src ", "script-src 'sha256-" + hash + "' ");
        copy.replace("</body>", "<script>" + script + "</script>\n</body>");
        write(name, copy);
        return name;
    }

    // The frame a page's player shows at each of `times`, in milliseconds
    // after it starts, read from a copy of the page named `name`: "MS=FRAME"
    // for each, in order.
    QByteArray framesAt(const QString& page, const QList<int>& times, const QString& name) {
        QByteArray list;
        for (const int ms : times) list += (list.isEmpty() ? "" : ",") + QByteArray::number(ms);
        const QByteArray script =
            "const seen = [];\n"
            "for (const ms of [" +
            list +
            "]) setTimeout(() => {\n"
            "  seen.push(ms + '=' + document.querySelector('.qb-area')"
            ".dataset.frame);\n"
            "  if (seen.length < " +
            QByteArray::number(times.size()) +
            ") return;\n"
            "  const out = document.createElement('pre');\n"
            "  out.id = 'seen';\n"
            "  out.textContent = seen.join(' ');\n"
            "  document.body.append(out);\n"
            "}, ms);\n";
        const QByteArray dom = domOnce(withScriptAfter(page, script, name), "<pre id=\"seen\">");
        const qsizetype from = dom.indexOf("<pre id=\"seen\">") + 15;
        return dom.mid(from, dom.indexOf("</pre>", from) - from);
    }

    Result exportFile(const QStringList& args) const {
        return run(QUIBBET_CLI, QStringList{"export"} + args);
    }

    QTemporaryDir dir;
};

}  // namespace quibbet
