#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <memory>

namespace quibbet {

// The application object of a test program, made before its first test and
// gone after its last. It is made here and not in main(), so that listing the
// tests needs no display. Widgets run on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another.
template <class Application>
class QtTestEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(dropFontComplaints);
        application_ = std::make_unique<Application>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    // Fallback fonts for unusual characters make Qt complain on some systems;
    // the complaint says nothing about the program.
    static void dropFontComplaints(QtMsgType type, const QMessageLogContext& context,
                                   const QString& message) {
        if (message.contains(QLatin1String("OpenType support missing"))) return;
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }

    int argc_ = 1;
    char name_[8] = "quibbet";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<Application> application_;
};

// Gives the test program its application object; once per program, at
// namespace scope: `const auto* const environment = addQtTestEnvironment<QApplication>();`
template <class Application>
testing::Environment* addQtTestEnvironment() {
    return testing::AddGlobalTestEnvironment(new QtTestEnvironment<Application>);
}

}  // namespace quibbet
