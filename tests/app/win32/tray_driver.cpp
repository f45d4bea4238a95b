// Runs the Windows tray facility on its own so a script can drive it through the real
// icon with xdotool. Prints "ready", then one line per click ("click First"), and
// "exited" at the end. Usage: tray_driver ICON_FILE
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/win32/tray_windows.h"

int main(int argc, char** argv) {
  using namespace orvane::app;
  Win32Tray tray;
  std::map<ItemId, std::string> names;
  bool checked = false;
  auto say = [](const std::string& s) {
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
  };
  tray.Run(
      [&] {
        tray.SetTooltip("Tray Driver");
        if (argc > 1) {
          std::ifstream in(argv[1], std::ios::binary);
          std::ostringstream s;
          s << in.rdbuf();
          tray.SetIcon(s.str());
        }
        ItemId first = tray.AddItem("First", "");
        names[first] = "First";
        names[tray.AddCheckboxItem("Second", "", false)] = "Second";
        tray.AddSeparator();
        names[tray.AddItem("Quit", "")] = "Quit";
        tray.OnClick([&](ItemId id) {
          say("click " + names[id]);
          if (names[id] == "Second") {
            checked = !checked;
            // Updates come from other threads too.
            std::thread([&tray, id, c = checked] { tray.SetChecked(id, c); }).join();
          }
          if (names[id] == "Quit") tray.Quit();
        });
        // A title change from this (non-GUI) thread.
        tray.SetTitle(first, "First (renamed)");
        say("ready");
      },
      [&] { say("exit callback"); });
  say("exited");
  return 0;
}
