#pragma once

#include <QTest>

#include "app/application.h"

// Runs a QtTest class under the tool's own application object, so errors that leave event
// handlers are caught as they are in the real program.
#define KESTRAVA_APP_TEST_MAIN(TestClass)          \
  int main(int argc, char** argv) {                \
    kestrava::KestravaApplication app(argc, argv); \
    TestClass test;                                \
    return QTest::qExec(&test, argc, argv);        \
  }
