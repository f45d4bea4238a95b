#pragma once
// The monitors as Mutter's display configuration service (org.gnome.Mutter.DisplayConfig)
// describes them, in the stage's coordinates, where the GNOME Shell extension draws the dot.
#include <gio/gio.h>

#include <vector>

#include "laser/monitor.h"

namespace orvane::laser::gnome {

// One monitor per logical monitor of GetCurrentState's reply
// "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})": at its position, as large as its
// first monitor's current mode (divided by the logical monitor's scale when the layout is
// logical, and turned by its rotation); id "CONNECTOR:VENDOR:PRODUCT:SERIAL" of that monitor,
// name its display name (else its connector). A logical monitor whose monitors have no
// current mode is left out; a reply of another type gives an empty list.
std::vector<Monitor> MonitorsFromState(GVariant* state);

}  // namespace orvane::laser::gnome
