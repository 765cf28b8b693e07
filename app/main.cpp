#include "app/application.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kestrava::RunApplication(app);
  // The run ends with the window, failed start-up or not, and says no more about it.
  return 0;
}
