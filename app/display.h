#pragma once

#include <QtGlobal>

namespace kestrava {

// Keeps a start without a display from aborting: while it lives, Qt's fatal message that no
// platform could be started ends the program with status 1 and one line in the operator's
// language saying that the window needs a display. What Qt says meanwhile is held back, and
// passed on once a display was found.
class DisplayRequired {
 public:
  DisplayRequired();
  DisplayRequired(const DisplayRequired&) = delete;
  DisplayRequired& operator=(const DisplayRequired&) = delete;
  ~DisplayRequired();

 private:
  QtMessageHandler previous_;
};

}  // namespace kestrava
