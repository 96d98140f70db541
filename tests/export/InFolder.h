#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

    Result exportFile(const QStringList& args) const {
        return run(QUIBBET_CLI, QStringList{"export"} + args);
    }

    QTemporaryDir dir;
};

}  // namespace quibbet
