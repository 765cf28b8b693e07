#include "app/application.h"

int main(int argc, char** argv) {
  kestrava::KestravaApplication app(argc, argv);
  return kestrava::RunApplication(app);
}
