#include "laser/x11/raise_pacer.h"

#include <gtest/gtest.h>

namespace orvane::laser::x11 {
namespace {

using namespace std::chrono_literals;
using Time = RaisePacer::TimePoint;
const Time t0 = Time() + 1h;

// What the overlay window does on each pump: raise when covered and allowed, or when an
// owed raise is due. Returns whether it raised.
bool Pump(RaisePacer& pacer, Time now, bool covered) {
  if ((covered && pacer.Covered(now)) || pacer.Due(now)) {
    pacer.Raised(now);
    return true;
  }
  return false;
}

TEST(RaisePacer, AnotherTopmostWindowCoveringTheDotWithoutPauseGetsAFewRaisesASecond) {
  RaisePacer pacer;
  int raises = 0;
  // Covered again 1 ms after every raise or put-off, for ten seconds.
  for (auto t = t0; t < t0 + 10s; t += 1ms) raises += Pump(pacer, t, true);
  EXPECT_EQ(raises, 40);
}

TEST(RaisePacer, CoveredAfterAQuietSpellIsRaisedAtOnceOtherwiseWhenTheIntervalEnds) {
  RaisePacer pacer;
  EXPECT_TRUE(Pump(pacer, t0, true)) << "the first cover";
  EXPECT_FALSE(Pump(pacer, t0 + 100ms, true));
  EXPECT_EQ(pacer.OwedAt(), t0 + 250ms) << "the thread wakes then";
  EXPECT_FALSE(Pump(pacer, t0 + 249ms, false));
  EXPECT_TRUE(Pump(pacer, t0 + 250ms, false)) << "the owed raise, without a new event";
  EXPECT_EQ(pacer.OwedAt(), std::nullopt);
  EXPECT_FALSE(Pump(pacer, t0 + 260ms, false)) << "owed only once";
  EXPECT_TRUE(Pump(pacer, t0 + 900ms, true)) << "after a quiet spell";

  // A placement raises too and counts; hiding drops what is owed.
  pacer.Raised(t0 + 2s);
  EXPECT_FALSE(Pump(pacer, t0 + 2s + 10ms, true));
  pacer.Drop();
  EXPECT_EQ(pacer.OwedAt(), std::nullopt);
  EXPECT_FALSE(Pump(pacer, t0 + 3s, false));
}

}  // namespace
}  // namespace orvane::laser::x11
