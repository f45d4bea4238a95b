/*
 * Checks which input backend is chosen for a given desktop session and the exact log lines that
 * explain the choice. A session is a plain struct of display names and flags, so no compositor or
 * X server is needed. Each case starts from a base session, changes a few fields and compares both
 * the backend and the whole log. Together the cases fix the order of preference, the fallback to
 * X11, and what a forced backend name does.
 */
#include "input/linux/input_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane::input {
namespace {

using ::testing::ElementsAreArray;

// A sway-like session: both wlroots protocols and a seat.
InputSession Wlroots() {
  // Fields not set here keep their defaults, which the cases rely on for "no X display", "no
  // portal" and "nothing forced".
  InputSession s;
  s.waylandDisplay = "wayland-1";
  // All of these are needed for the wlroots choice. The NoSeat case clears just the seat and ends
  // with no backend, although both protocols are still offered.
  s.waylandConnected = s.virtualPointer = s.virtualKeyboard = s.seat = true;
  return s;
}
// A session whose compositor offers neither (GNOME, KDE).
InputSession OtherWayland() {
  // The starting point for the KWin, GNOME and portal cases: each adds the flag of the protocol it
  // wants to be found.
  InputSession s;
  s.waylandDisplay = "wayland-0";
  // Connected matters apart from the display name. With a name but no connection the log says
  // "cannot connect", and even an offered portal is not used.
  s.waylandConnected = s.seat = true;
  return s;
}
// Takes the session by value and returns the changed copy, so no row can affect another. The
// lambdas capture nothing and therefore convert to the plain function pointer; With({}, ...)
// starts from an empty session.
InputSession With(InputSession s, void (*change)(InputSession&)) {
  change(s);
  return s;
}

// One row: a session and what must come of it.
struct ChoiceCase {
  const char* name;
  // The forced field holds the name given in ORVANE_INPUT_BACKEND. A known name is final: when its
  // protocol is not offered, the result is no backend, even with an X display at hand. An unknown
  // name such as "mir" is reported and then ignored, and the choice goes on by the session.
  InputSession session;
  // kNone is an ordinary result here, not an error: the log then ends by saying that pointer and
  // keyboard commands do nothing.
  InputBackend want;
  // The "missing" list names only what the session lacks. With a virtual pointer but no virtual
  // keyboard, just the keyboard protocol is listed for wlroots; with both but no seat, just
  // wl_seat. On a full wlroots session forced to KWin, wlroots is left out of the list altogether.
  std::vector<std::string> wantLog;
};

// No shared fixture is needed, because the choice depends on nothing but the session passed in.
class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// Backend and log are checked separately, so a wrong text still shows whether the choice itself
// was right.
TEST_P(ChoiceTest, PicksTheBackendAndSaysWhich) {
  const auto& c = GetParam();
  InputBackendChoice got = ChooseInputBackend(c.session);
  EXPECT_EQ(got.backend, c.want);
  // Compares number, order and text, so an extra or a swapped line fails too.
  EXPECT_THAT(got.log, ElementsAreArray(c.wantLog));
}

// Ends the last log line in each case that expects kNone. As a std::string it can be joined to a
// literal on its left with +.
const std::string kNothing = "; pointer and keyboard commands do nothing";
// A macro and not a constant, because it stands between string literals that the compiler joins; a
// std::string could not be placed there.
#define kPortalMissing "org.freedesktop.portal.RemoteDesktop for the desktop portal"
// Whole for a portal chosen by the session; the forced case appends ", as ORVANE_INPUT_BACKEND
// asks" to it.
const std::string kPortalLine =
    "input: desktop portal remote desktop; the desktop asks you to allow remote control of the pointer and keyboard";

// The order of preference is wlroots, KWin, GNOME, the portal, then X11. Rows that offer two at
// once prove it: PortalAsTheLastResort also has an X display and still takes the portal. X11 alone
// logs one line, but X11 reached from a Wayland session first explains what was missing and that
// only XWayland applications get input. On KDE a further line, between those two, tells how KWin
// grants its protocol. Without an X display the text is "no X display either" after a Wayland
// failure and "no Wayland or X display" when neither was named.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"WlrootsSession", Wlroots(), InputBackend::kWlroots, {"input: wlroots virtual pointer and keyboard"}},
        ChoiceCase{"WlrootsBeforeXWayland", With(Wlroots(), [](InputSession& s) { s.x11Display = ":0"; }),
                   InputBackend::kWlroots, {"input: wlroots virtual pointer and keyboard"}},
        ChoiceCase{"X11Session", With({}, [](InputSession& s) { s.x11Display = ":0"; }), InputBackend::kX11,
                   {"input: X11 (XTest)"}},
        ChoiceCase{"OtherWaylandFallsBackToXWayland", With(OtherWayland(), [](InputSession& s) { s.x11Display = ":0"; }),
                   InputBackend::kX11,
                   {"input: the Wayland session offers no input protocol this program speaks (missing: "
                    "zwlr_virtual_pointer_manager_v1, zwp_virtual_keyboard_manager_v1 for wlroots, org_kde_kwin_fake_input for "
                    "KWin, org.gnome.Mutter.RemoteDesktop for GNOME, " kPortalMissing ")",
                    "input: falling back to X11 through XWayland: only applications running under XWayland get input",
                    "input: X11 (XTest)"}},
        ChoiceCase{"PointerWithoutKeyboardIsNotEnough",
                   With(OtherWayland(), [](InputSession& s) { s.virtualPointer = true; }), InputBackend::kNone,
                   {"input: the Wayland session offers no input protocol this program speaks (missing: "
                    "zwp_virtual_keyboard_manager_v1 for wlroots, org_kde_kwin_fake_input for KWin, org.gnome.Mutter.RemoteDesktop for GNOME, " kPortalMissing ")",
                    "input: no X display either" + kNothing}},
        ChoiceCase{"NoSeat", With(Wlroots(), [](InputSession& s) { s.seat = false; }), InputBackend::kNone,
                   {"input: the Wayland session offers no input protocol this program speaks (missing: wl_seat for wlroots, "
                    "org_kde_kwin_fake_input for KWin, org.gnome.Mutter.RemoteDesktop for GNOME, " kPortalMissing ")",
                    "input: no X display either" + kNothing}},
        ChoiceCase{"WaylandDisplayThatDoesNotAnswer",
                   With({}, [](InputSession& s) { s.waylandDisplay = "wayland-9"; s.x11Display = ":1"; }),
                   InputBackend::kX11,
                   {"input: cannot connect to Wayland display wayland-9",
                    "input: falling back to X11 through XWayland: only applications running under XWayland get input",
                    "input: X11 (XTest)"}},
        ChoiceCase{"KwinSession", With(OtherWayland(), [](InputSession& s) { s.kwinFakeInput = true; }),
                   InputBackend::kKwin, {"input: KWin fake input"}},
        ChoiceCase{"WlrootsBeforeKwin", With(Wlroots(), [](InputSession& s) { s.kwinFakeInput = true; }),
                   InputBackend::kWlroots, {"input: wlroots virtual pointer and keyboard"}},
        ChoiceCase{"KdeWithoutThePermissionSaysHowToGetIt",
                   With(OtherWayland(), [](InputSession& s) { s.currentDesktop = "KDE"; s.x11Display = ":0"; }),
                   InputBackend::kX11,
                   {"input: the Wayland session offers no input protocol this program speaks (missing: "
                    "zwlr_virtual_pointer_manager_v1, zwp_virtual_keyboard_manager_v1 for wlroots, org_kde_kwin_fake_input for "
                    "KWin, org.gnome.Mutter.RemoteDesktop for GNOME, " kPortalMissing ")",
                    "input: KWin offers its fake input only to a program started by the absolute path its menu entry names "
                    "(/usr/bin/orvane-tray from the package's entry, X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input)",
                    "input: falling back to X11 through XWayland: only applications running under XWayland get input",
                    "input: X11 (XTest)"}},
        ChoiceCase{"ForcedKwin", With(OtherWayland(), [](InputSession& s) { s.kwinFakeInput = true; s.forced = "kwin"; }),
                   InputBackend::kKwin, {"input: KWin fake input, as ORVANE_INPUT_BACKEND asks"}},
        ChoiceCase{"ForcedKwinOnWlrootsDoesNothing", With(Wlroots(), [](InputSession& s) { s.forced = "kwin"; }),
                   InputBackend::kNone,
                   {"input: the Wayland session offers no input protocol this program speaks (missing: "
                    "org_kde_kwin_fake_input for KWin, org.gnome.Mutter.RemoteDesktop for GNOME, " kPortalMissing "), but ORVANE_INPUT_BACKEND asks for kwin" + kNothing}},
        ChoiceCase{"GnomeSession", With(OtherWayland(), [](InputSession& s) { s.mutterRemoteDesktop = true; s.x11Display = ":0"; }),
                   InputBackend::kMutter, {"input: GNOME remote desktop"}},
        ChoiceCase{"KwinBeforeGnome",
                   With(OtherWayland(), [](InputSession& s) { s.mutterRemoteDesktop = s.kwinFakeInput = true; }),
                   InputBackend::kKwin, {"input: KWin fake input"}},
        ChoiceCase{"ForcedGnome", With(OtherWayland(), [](InputSession& s) { s.mutterRemoteDesktop = true; s.forced = "gnome"; }),
                   InputBackend::kMutter, {"input: GNOME remote desktop, as ORVANE_INPUT_BACKEND asks"}},
        ChoiceCase{"PortalAsTheLastResort",
                   With(OtherWayland(), [](InputSession& s) { s.portalRemoteDesktop = true; s.x11Display = ":0"; }),
                   InputBackend::kPortal, {kPortalLine}},
        ChoiceCase{"GnomeBeforePortal",
                   With(OtherWayland(), [](InputSession& s) { s.portalRemoteDesktop = s.mutterRemoteDesktop = true; }),
                   InputBackend::kMutter, {"input: GNOME remote desktop"}},
        ChoiceCase{"WlrootsBeforePortal", With(Wlroots(), [](InputSession& s) { s.portalRemoteDesktop = true; }),
                   InputBackend::kWlroots, {"input: wlroots virtual pointer and keyboard"}},
        ChoiceCase{"PortalWithoutTheCompositorIsNotOffered",
                   With({}, [](InputSession& s) { s.waylandDisplay = "wayland-9"; s.portalRemoteDesktop = true; }),
                   InputBackend::kNone,
                   {"input: cannot connect to Wayland display wayland-9", "input: no X display either" + kNothing}},
        ChoiceCase{"ForcedPortalOnKwin",
                   With(OtherWayland(), [](InputSession& s) { s.kwinFakeInput = s.portalRemoteDesktop = true; s.forced = "portal"; }),
                   InputBackend::kPortal, {kPortalLine + ", as ORVANE_INPUT_BACKEND asks"}},
        ChoiceCase{"ForcedPortalNotOfferedDoesNotFallBack",
                   With(OtherWayland(), [](InputSession& s) { s.forced = "portal"; s.x11Display = ":0"; }),
                   InputBackend::kNone,
                   {"input: the Wayland session offers no input protocol this program speaks (missing: "
                    "zwlr_virtual_pointer_manager_v1, zwp_virtual_keyboard_manager_v1 for wlroots, org_kde_kwin_fake_input for "
                    "KWin, org.gnome.Mutter.RemoteDesktop for GNOME, " kPortalMissing "), but ORVANE_INPUT_BACKEND asks for portal" + kNothing}},
        ChoiceCase{"NothingUsable", InputSession{}, InputBackend::kNone, {"input: no Wayland or X display" + kNothing}},
        ChoiceCase{"ForcedNone", With(Wlroots(), [](InputSession& s) { s.forced = "none"; }), InputBackend::kNone,
                   {"input: none, as ORVANE_INPUT_BACKEND asks" + kNothing}},
        ChoiceCase{"ForcedX11OnWlroots", With(Wlroots(), [](InputSession& s) { s.forced = "x11"; }), InputBackend::kX11,
                   {"input: X11 (XTest), as ORVANE_INPUT_BACKEND asks"}},
        ChoiceCase{"ForcedWlroots", With(Wlroots(), [](InputSession& s) { s.forced = "wlroots"; }),
                   InputBackend::kWlroots, {"input: wlroots virtual pointer and keyboard, as ORVANE_INPUT_BACKEND asks"}},
        ChoiceCase{"ForcedWlrootsNotOfferedDoesNotFallBack",
                   With(OtherWayland(), [](InputSession& s) { s.forced = "wlroots"; s.x11Display = ":0"; }),
                   InputBackend::kNone,
                   {"input: the Wayland session offers no input protocol this program speaks (missing: "
                    "zwlr_virtual_pointer_manager_v1, zwp_virtual_keyboard_manager_v1 for wlroots, org_kde_kwin_fake_input for "
                    "KWin, org.gnome.Mutter.RemoteDesktop for GNOME, " kPortalMissing "), but ORVANE_INPUT_BACKEND asks for wlroots" + kNothing}},
        ChoiceCase{"UnknownForcedNameIsSaidAndIgnored", With(Wlroots(), [](InputSession& s) { s.forced = "mir"; }),
                   InputBackend::kWlroots,
                   {"input: ORVANE_INPUT_BACKEND=mir names no backend (wlroots, kwin, gnome, portal, x11, none); choosing by the session",
                    "input: wlroots virtual pointer and keyboard"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::input
