#pragma once

namespace kestrava {

// Tells whether `signal` was ignored when the program started: its parent's wish, kept.
bool SignalIgnored(int signal);

}  // namespace kestrava
