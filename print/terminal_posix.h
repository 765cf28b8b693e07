#pragma once

#include <termios.h>

namespace kestrava {

// Notes the terminal a pass holds, so that a signal can give it back: its settings from before
// the pass when `settings_changed`, and its exclusive flag when `exclusive`.
void RememberTerminal(int fd, const termios& saved, bool settings_changed, bool exclusive);

// Forgets the terminal once the pass has given it back itself.
void ForgetTerminal();

}  // namespace kestrava
