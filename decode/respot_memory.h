// SPDX-License-Identifier: MIT
// Which spots are news: the spotting networks want a station once, and
// again only when it has moved or after a while.
#pragma once

#include <map>
#include <string>

namespace tolvane::decode {

// The calls spotted so far, each where and when. A call within kRespotHz of
// where it was spotted is news again only after kRespotSeconds; elsewhere
// it is news at once (the station moved, or another uses the call).
class RespotMemory {
  public:
    static constexpr double kRespotSeconds = 600;
    static constexpr double kRespotHz = 500;

    // Whether `call` at `hz`, `seconds` into the input, is to be spotted;
    // if so, it is remembered there and then.
    bool IsNews(const std::string &call, double hz, double seconds);

  private:
    struct Spotted {
        double hz;
        double seconds;
    };
    std::multimap<std::string, Spotted> spotted_;
};

} // namespace tolvane::decode
