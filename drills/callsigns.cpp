// SPDX-License-Identifier: MIT
#include "callsigns.h"

#include <sstream>
#include <vector>

namespace tolvane::drills {
namespace {

// One country: its prefixes and the digits they take (a prefix like HB9
// is "HB" with the digit 9), the suffix lengths its calls have, how often
// it is heard against the others, and some of its names and towns. The
// lists are words apart.
struct Country {
    // Words splits this at white space and Pick draws from the pieces evenly, so "K W N" gives
    // each of the three prefixes a third of the row's calls.
    const char *prefixes;
    // Taken one byte at a time, not split like the word lists: a space in here would land in a
    // call. It must not be empty, since Below needs a number above 0.
    const char *digits;
    // Must not be above longestSuffix, whose distance from it is cast to an unsigned size. Equal
    // lengths fix the suffix.
    int shortestSuffix;
    int longestSuffix;
    // A share of the sum of all rows, not a percentage: adding a row or raising a weight makes
    // every other country rarer.
    int weight;
    const char *names;
    const char *towns;
};

// The weights add up to 98, so the first row is drawn 12 times in 98. Their sum is taken at each
// draw, so no total has to be kept in step with the table.
constexpr Country kCountries[] = {
    {"K W N", "0123456789", 2, 3, 12, "BOB JIM TOM MIKE DAVE BILL STEVE JOHN", "DALLAS DENVER BOSTON SEATTLE OMAHA RENO"},
    {"AA AB AC AD AE AG AI AJ AK KA KB KC KD KE KF KG KI KJ KK KN KO WA WB WD", "0123456789", 1, 3, 8,
     "ED RON GARY JOE KEN RICK", "AUSTIN TAMPA PHOENIX TOLEDO BOISE"},
    {"VE VA", "1234567", 2, 3, 3, "PAUL MARC DOUG", "OTTAWA TORONTO HALIFAX CALGARY"},
    {"G M", "034", 3, 3, 6, "JOHN PETE NIGEL IAN ALAN", "LEEDS YORK BRISTOL LONDON DERBY"},
    {"GM MM", "034", 3, 3, 1, "ANGUS JOCK IAN", "GLASGOW PERTH DUNDEE"},
    {"DL DK DJ DF DG DH DO", "123456789", 2, 3, 9, "HANS PETER KLAUS UWE JENS WOLF", "BERLIN BONN KIEL ESSEN ULM"},
    {"F", "1234568", 3, 3, 4, "JEAN LUC ALAIN MARC", "PARIS LYON NANTES DIJON"},
    {"I IK IZ IW", "0123456789", 2, 3, 4, "MARIO LUCA GINO PAOLO", "ROMA MILANO TORINO BARI"},
    {"EA EB", "1234578", 2, 3, 4, "JOSE PACO LUIS JUAN", "MADRID BILBAO SEVILLA"},
    {"PA PD PE", "0123456789", 2, 3, 3, "JAN KEES PIET", "UTRECHT LEIDEN DELFT"},
    {"ON", "1234567", 2, 3, 2, "JEF LUC DIRK", "GENT BRUGGE LIEGE"},
    {"OH", "0123456789", 2, 3, 2, "JARI PEKKA TIMO", "TAMPERE OULU TURKU"},
    {"SM SA", "0123457", 2, 3, 2, "LARS OLLE BENGT", "MALMO UPPSALA LUND"},
    {"LA LB", "1234589", 2, 3, 1, "ARNE OLE KNUT", "OSLO BERGEN TROMSO"},
    {"OZ OU", "1234579", 2, 3, 2, "JENS OLE SOREN", "ODENSE AARHUS"},
    {"SP SQ", "1234567890", 2, 3, 3, "JUREK ADAM PIOTR", "KRAKOW GDANSK LODZ"},
    {"OK OL", "12", 2, 3, 3, "JIRI PAVEL KAREL", "PRAHA BRNO PLZEN"},
    {"HA HG", "1234567890", 2, 3, 2, "LACI ZOLI PISTA", "PECS GYOR SZEGED"},
    {"OE", "123456789", 2, 3, 2, "FRITZ SEPP HANS", "WIEN GRAZ LINZ"},
    {"HB", "9", 2, 3, 2, "URS BEAT RUEDI", "BERN BASEL ZURICH"},
    {"9A", "1234567", 2, 3, 1, "IVAN ANTE DRAGO", "ZAGREB SPLIT RIJEKA"},
    {"S5", "0123456789", 2, 3, 1, "JANEZ MARKO", "LJUBLJANA CELJE"},
    {"UA RA RN RW", "1346", 2, 3, 4, "SERGEI IGOR OLEG VLAD", "MOSCOW KAZAN TULA"},
    {"UR UT UX", "0123456789", 2, 3, 2, "SASHA ANDRIY YURI", "KYIV LVIV ODESA"},
    {"JA JH JR JE JF", "0123456789", 2, 3, 4, "TAKA HIRO KEN YOSHI", "TOKYO OSAKA KOBE"},
    {"VK", "1234567", 2, 3, 2, "BRUCE GREG MAL", "PERTH SYDNEY DARWIN"},
    {"ZL", "1234", 2, 3, 1, "KIWI ROSS", "AUCKLAND NELSON"},
    {"PY PU", "1234567", 2, 3, 2, "JOAO PAULO", "RIO SANTOS RECIFE"},
    {"LU", "1234567", 2, 3, 1, "JORGE RAUL", "ROSARIO CORDOBA"},
    {"ZS", "1256", 2, 3, 1, "PIET JOHAN", "DURBAN PRETORIA"},
    {"EI", "2345789", 2, 3, 1, "SEAN PAT", "CORK DUBLIN"},
    {"CT", "1234", 2, 3, 1, "RUI JOAO", "PORTO LISBOA"},
    {"YO", "2345689", 2, 3, 1, "DAN MIHAI", "ARAD IASI"},
    {"LZ", "12345", 2, 3, 1, "GEORGI IVO", "SOFIA VARNA"},
};

constexpr double kPortableShare = 0.05;
// Tried only when "/P" was not drawn, so about 0.95 * 0.02 = 1.9 % of calls end in "/M".
constexpr double kMobileShare = 0.02;

std::vector<std::string> Words(const char *list) {
    std::istringstream in(list);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Lays the weights end to end and finds the row a single draw falls in. A draw of 21 passes the
// first row (21 - 12 = 9) and the second (9 - 8 = 1), and stops at the third, as 1 is below its
// weight of 3.
const Country &RandomCountry(DrillRandom &random) {
    int total = 0;
    for (const Country &c : kCountries) {
        total += c.weight;
    }
    auto draw = static_cast<int>(random.Below(static_cast<std::size_t>(total)));
    for (const Country &c : kCountries) {
        if (draw < c.weight) {
            return c;
        }
        draw -= c.weight;
    }
    // The draw starts below the sum of the weights, so a row has caught it before this; the return
    // only gives every path a value.
    return kCountries[0];
}

} // namespace

Station RandomStation(DrillRandom &random) {
    const Country &country = RandomCountry(random);
    const std::string digits = country.digits;
    Station station;
    station.call = random.Pick(Words(country.prefixes)) + digits[random.Below(digits.size())];
    // The + 1 makes the longest length possible: for 2 to 3 letters Below(2) adds 0 or 1, and for
    // 3 to 3 Below(1) adds 0.
    const int letters = country.shortestSuffix +
                        static_cast<int>(random.Below(static_cast<std::size_t>(country.longestSuffix - country.shortestSuffix + 1)));
    for (int i = 0; i < letters; ++i) {
        station.call += static_cast<char>('A' + random.Below(26));
    }
    if (random.Chance(kPortableShare)) {
        station.call += "/P";
    } else if (random.Chance(kMobileShare)) {
        station.call += "/M";
    }
    // Pick returns a reference into the temporary list from Words, which lasts only to the end of
    // this statement. The assignment copies the word in time; a reference kept instead would
    // dangle.
    station.name = random.Pick(Words(country.names));
    station.qth = random.Pick(Words(country.towns));
    return station;
}

} // namespace tolvane::drills
