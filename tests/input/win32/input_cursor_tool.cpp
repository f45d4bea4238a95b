// Drives the cursor for cursor_e2e.sh: "home X Y" puts it at (X, Y); "move DX DY N" calls
// the controller's Move(DX, DY) N times in this one process.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/controller.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "home") {
    return SetCursorPos(std::atoi(argv[2]), std::atoi(argv[3])) ? 0 : 1;
  }
  if (argc == 5 && std::string(argv[1]) == "move") {
    auto controller = orvane::input::NewController();
    for (int i = 0; i < std::atoi(argv[4]); ++i) controller->Move(std::atof(argv[2]), std::atof(argv[3]));
    return 0;
  }
  std::fprintf(stderr, "usage: input_cursor_tool home X Y | move DX DY N\n");
  return 2;
}
