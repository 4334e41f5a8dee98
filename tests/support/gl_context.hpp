// A fixture that gives each test suite a hidden window with the viewer's own kind of context.
#pragma once

#include "app/app.hpp"

#include <gtest/gtest.h>

class GlContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static GLFWwindow* window;
};
