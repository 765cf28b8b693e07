#include <gtest/gtest.h>

#include "preview/render.h"

// The preview draws text with Qt's fonts, which need a QGuiApplication.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kestrava::EnsureGuiApplication();
  return RUN_ALL_TESTS();
}
