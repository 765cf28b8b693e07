#pragma once

#include <chrono>

namespace kestrava {

// How long a printer, a print server or a name server is given to answer, and a pass to find
// and reach its printer, before it is given up on: the pass, --status and the virtual printer's
// address lookup wait alike.
inline constexpr std::chrono::milliseconds kAnswerTime{5000};

// How long a printer or a print server may take none of a receipt's bytes before the pass gives
// up on it: a printer out of paper takes minutes to be seen to, but takes them in one piece.
inline constexpr std::chrono::milliseconds kProgressTime{60000};

}  // namespace kestrava
