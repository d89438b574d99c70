// SPDX-License-Identifier: MIT
#include "qso.h"

#include "callsigns.h"

namespace tolvane::drills {
namespace {

// One is drawn for the whole QSO, and both stations send it.
const std::vector<std::string> kGreetings = {"GM", "GA", "GE"};
const std::vector<std::string> kReports = {"599", "589", "579", "569", "559", "479", "449", "339"};
const std::vector<std::string> kRigs = {"IC7300", "IC705", "FT991", "FT817", "FTDX10", "K3", "KX3", "TS590", "HOMEBREW"};
const std::vector<std::string> kPowers = {"5W", "10W", "50W", "100W", "400W"};
const std::vector<std::string> kAntennas = {"DIPOLE", "VERTICAL", "YAGI", "EFHW", "LOOP", "WINDOM", "LW"};
const std::vector<std::string> kWeather = {"SUNNY", "CLOUDY", "RAIN", "SNOW", "FOG", "WINDY", "CLEAR"};

std::string Twice(const std::string &word) { return word + " " + word; }

// The body of an over after its first words: report, name, place, and
// now and then the rig and the weather.
std::string Exchange(DrillRandom &random, const Station &self) {
    // `self` is the station sending, so the name and place are its own. Each part ends with "=",
    // which lets the optional ones below be added or left out without touching the rest.
    std::string over = "UR RST " + Twice(random.Pick(kReports)) + " = NAME " + Twice(self.name) + " = QTH " +
                       Twice(self.qth) + " =";
    // Drawn apart from the weather, so 0.4 * 0.5 = 20 % of exchanges carry neither.
    if (random.Chance(0.6)) {
        over += " RIG " + random.Pick(kRigs) + " PWR " + random.Pick(kPowers) + " ANT " + random.Pick(kAntennas) + " =";
    }
    if (random.Chance(0.5)) {
        // Below(30) gives 0 to 29, so the temperature is never negative.
        over += " WX " + random.Pick(kWeather) + " TEMP " + std::to_string(random.Below(30)) + "C =";
    }
    return over;
}

} // namespace

// Station a calls and sends the first, third and fifth overs, b the others. After the CQ each over
// opens with the call of the station addressed, then DE and the sender's; swapping a and b in one
// place would break the exchange.
std::vector<std::string> RandomQso(DrillRandom &random) {
    const Station a = RandomStation(random);
    Station b = RandomStation(random);
    // The whole station is drawn again, not just its call, so that name and town still belong to
    // the call's country. Calls are compared with their endings: the same call with and without
    // "/P" passes as two.
    while (b.call == a.call) {
        b = RandomStation(random);
    }
    const std::string greeting = random.Pick(kGreetings);
    // The caller's call goes out two or three times, equally often.
    const std::string calls = random.Chance(0.5) ? a.call + " " + a.call : Twice(a.call) + " " + a.call;
    std::vector<std::string> overs;
    overs.push_back("CQ CQ CQ DE " + calls + " K");
    overs.push_back(a.call + " DE " + Twice(b.call) + " K");
    // The sender gives its own details but the other's call: a passes itself to Exchange here, and
    // b does in the next over.
    overs.push_back(b.call + " DE " + a.call + " " + greeting + " ES TNX FER CALL = " + Exchange(random, a) + " HW? " +
                    b.call + " DE " + a.call + " <KN>");
    overs.push_back(a.call + " DE " + b.call + " R " + greeting + " " + a.name + " TNX FER RPRT = " + Exchange(random, b) +
                    " HW? " + a.call + " DE " + b.call + " <KN>");
    overs.push_back(b.call + " DE " + a.call + " R FB " + b.name + " TNX FER QSO ES HPE CUAGN = 73 " + b.call + " DE " +
                    a.call + " <SK>");
    // The last over closes after <SK> with two single E's, and has no K or <KN>, as no answer is
    // awaited.
    overs.push_back(a.call + " DE " + b.call + " TNX " + a.name + " 73 GL <SK> E E");
    return overs;
}

} // namespace tolvane::drills
