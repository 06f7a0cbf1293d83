#pragma once

// Shared by the tests of this folder: fonts and style hints need a GUI
// application (offscreen, so they run headless), made before anything would
// make a plain one.

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace pallwick::test {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The test files of a folder share a program: another file's
        // environment may have made it already.
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "menubar-test";
    char* m_argv[2] = { m_name, nullptr };
    std::unique_ptr<QGuiApplication> m_app;
};

inline ::testing::Environment* const guiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace pallwick::test
