#include <gtest/gtest.h>

#include "Platform.h"

namespace {

// The application object exists for the whole test run. It is made here and
// not in main(), so that listing the tests needs no display.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "quibbet";
        static char* argv[] = {name, nullptr};
        application = new quibbet::TApplication(argc, argv);
    }
    void TearDown() override {
        delete application;
        application = nullptr;
    }

private:
    quibbet::TApplication* application = nullptr;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
