#pragma once

#include <QTest>

#include "app/application.h"

// Runs a QtTest class under a widgets application, as the real program has.
#define KESTRAVA_APP_TEST_MAIN(TestClass)   \
  int main(int argc, char** argv) {         \
    QApplication app(argc, argv);           \
    TestClass test;                         \
    return QTest::qExec(&test, argc, argv); \
  }
