// The pieces of the Linux tray icon that need no bus: ICO images as status notifier pixmaps,
// the menu as the menu protocol lays it out, and where the session bus is looked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "app/sni/dbus_menu.h"
#include "app/sni/icon_pixmap.h"
#include "app/sni/sni_tray.h"
#include "support/system.h"

namespace orvane::app {
namespace {

void put(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A DIB as icons store it: header, palette, colour rows bottom-up padded to four bytes, then
// the AND mask. `value(x, y)` (y from the top) is a palette index, or the B,G,R(,A) bytes from
// the low end up; `masked(x, y)` sets the mask bit.
std::string dib(int w, int h, int bits, const std::vector<uint32_t>& palette, std::function<uint32_t(int, int)> value,
                std::function<bool(int, int)> masked, bool withMask = true) {
  std::string s;
  put(s, 40, 4);
  put(s, static_cast<uint32_t>(w), 4);
  put(s, static_cast<uint32_t>(2 * h), 4);
  put(s, 1, 2);
  put(s, static_cast<uint32_t>(bits), 2);
  put(s, 0, 4);
  put(s, 0, 4);
  put(s, 0, 4);
  put(s, 0, 4);
  put(s, static_cast<uint32_t>(palette.size()), 4);
  put(s, 0, 4);
  for (uint32_t c : palette) put(s, c, 4);
  auto rows = [&](int rowBits, auto pixel) {
    for (int y = h - 1; y >= 0; --y) {
      std::string row((w * rowBits + 31) / 32 * 4, '\0');
      for (int x = 0; x < w; ++x) pixel(row, x, y);
      s += row;
    }
  };
  rows(bits, [&](std::string& row, int x, int y) {
    uint32_t v = value(x, y);
    if (bits >= 16) {
      for (int i = 0; i < bits / 8; ++i) row[x * bits / 8 + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    } else {
      int pos = x * bits;
      row[pos / 8] = static_cast<char>(row[pos / 8] | (v << (8 - bits - pos % 8)));
    }
  });
  if (withMask)
    rows(1, [&](std::string& row, int x, int y) {
      if (masked(x, y)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    });
  return s;
}

// ARGB bytes of one pixel, rows from the top.
std::string ArgbAt(const IconPixmap& p, int x, int y) { return p.argb.substr((y * p.width + x) * 4, 4); }
std::string argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return {static_cast<char>(a), static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
}

TEST(IconPixmap, DecodesEveryBitDepthToArgbRowsFromTheTop) {
  // A 3x2 picture (odd width: rows need padding, sub-byte pixels share bytes): a checker of
  // two colours, the top-left pixel masked out.
  const uint32_t c0 = 0x00112233, c1 = 0x00aabbcc;  // B,G,R from the low end: R=11 G=22 B=33
  auto index = [](int x, int y) -> uint32_t { return (x + y) % 2; };
  auto masked = [](int x, int y) { return x == 0 && y == 0; };
  auto expected = [&](int x, int y) {
    uint32_t c = index(x, y) ? c1 : c0;
    return argb(masked(x, y) ? 0 : 0xff, (c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff);
  };
  struct Case {
    int bits;
    std::vector<uint32_t> palette;
    std::function<uint32_t(int, int)> value;
  };
  std::vector<Case> cases = {
      {1, {c0, c1}, index},
      {4, {c0, c1}, index},
      {8, {c0, c1}, index},
      {24, {}, [&](int x, int y) { return index(x, y) ? c1 : c0; }},
      // 32 bits without any alpha: the mask decides, as for the others.
      {32, {}, [&](int x, int y) { return index(x, y) ? c1 : c0; }},
  };
  for (const Case& c : cases) {
    auto image = DecodeIcoDib(dib(3, 2, c.bits, c.palette, c.value, masked));
    ASSERT_TRUE(image.Ok()) << c.bits << ": " << image.Error().Text();
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(ArgbAt(*image, x, y), expected(x, y)) << c.bits << " bits at " << x << "," << y;
  }

  // 32 bits with alpha: the alpha channel wins over the mask, and the mask may be missing.
  auto withAlpha = [](int x, int y) -> uint32_t { return (x == 1 && y == 1 ? 0x80u : 0xffu) << 24 | 0x00102030; };
  for (bool withMask : {true, false}) {
    auto image = DecodeIcoDib(dib(3, 2, 32, {}, withAlpha, [](int, int) { return true; }, withMask));
    ASSERT_TRUE(image.Ok()) << image.Error().Text();
    EXPECT_EQ(ArgbAt(*image, 0, 0), argb(0xff, 0x10, 0x20, 0x30));
    EXPECT_EQ(ArgbAt(*image, 1, 1), argb(0x80, 0x10, 0x20, 0x30));
  }
}

TEST(IconPixmap, RefusesWhatItCannotDecode) {
  auto one = [](int, int) -> uint32_t { return 1; };
  auto none = [](int, int) { return false; };
  std::string good = dib(2, 2, 24, {}, one, none);
  std::string compressed = good;
  compressed[16] = 1;  // BI_RLE8
  struct Case {
    std::string name, dib, error;
  };
  std::vector<Case> cases = {
      {"png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'), "png image not supported"},
      {"short header", good.substr(0, 39), "truncated bitmap header"},
      {"short rows", good.substr(0, 40 + 8), "truncated bitmap"},
      {"no mask below 32 bits", dib(2, 2, 24, {}, one, none, false), "truncated bitmap mask"},
      {"16 bits", dib(2, 2, 16, {}, one, none), "16 bits per pixel not supported"},
      {"compressed", compressed, "compressed bitmap (1) not supported"},
      {"too big", dib(2, 2, 24, {}, one, none).replace(4, 4, std::string("\x01\x01\x00\x00", 4)),
       "unsupported bitmap size 257x2"},
      {"palette cut off", dib(2, 2, 8, std::vector<uint32_t>(4, 0), one, none).substr(0, 40 + 8),
       "truncated bitmap palette"},
  };
  for (const Case& c : cases) {
    auto image = DecodeIcoDib(c.dib);
    ASSERT_FALSE(image.Ok()) << c.name;
    EXPECT_EQ(image.Error().Text(), c.error) << c.name;
  }
}

std::string ico(const std::vector<std::pair<int, std::string>>& images) {  // (bits, data)
  std::string s;
  put(s, 0, 2);
  put(s, 1, 2);
  put(s, static_cast<uint32_t>(images.size()), 2);
  size_t offset = 6 + 16 * images.size();
  for (const auto& [bits, data] : images) {
    put(s, 0, 4);  // size and colours: the bitmap header is what counts
    put(s, 1, 2);
    put(s, static_cast<uint32_t>(bits), 2);
    put(s, static_cast<uint32_t>(data.size()), 4);
    put(s, static_cast<uint32_t>(offset), 4);
    offset += data.size();
  }
  for (const auto& image : images) s += image.second;
  return s;
}

TEST(IconPixmap, TakesOneImagePerSizeFromTheFile) {
  auto red = [](int, int) -> uint32_t { return 0xffff0000; };
  auto none = [](int, int) { return false; };
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0');
  auto images = IcoPixmaps(ico({{8, dib(2, 2, 8, {0x000000ff}, [](int, int) { return 0u; }, none)},
                                {32, dib(2, 2, 32, {}, red, none)},
                                {0, png},
                                {32, dib(1, 1, 32, {}, red, none)}}));
  ASSERT_TRUE(images.Ok()) << images.Error().Text();
  ASSERT_EQ(images->size(), 2u);  // the PNG is left out, the deeper 2x2 kept
  EXPECT_EQ((*images)[0].width, 1);
  EXPECT_EQ((*images)[1].width, 2);
  EXPECT_EQ(ArgbAt((*images)[1], 1, 1), argb(0xff, 0xff, 0, 0));

  auto onlyPng = IcoPixmaps(ico({{0, png}}));
  ASSERT_FALSE(onlyPng.Ok());
  EXPECT_EQ(onlyPng.Error().Text(), "no usable image in the icon file");
  EXPECT_EQ(IcoPixmaps("not an icon").Error().Text(), "not an icon file");
}

TEST(IconPixmap, TheProgramsIconShowsItsPicture) {
  std::ifstream in(ORVANE_APP_ICON, std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  auto images = IcoPixmaps(file.str());
  ASSERT_TRUE(images.Ok()) << images.Error().Text();
  std::vector<int> sizes;
  for (const IconPixmap& p : *images) {
    sizes.push_back(p.width);
    EXPECT_EQ(p.argb.size(), static_cast<size_t>(p.width * p.height * 4));
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128}));
  // A blue rounded square, lighter at the top, with a red dot at the upper right.
  const IconPixmap& big = images->back();
  EXPECT_EQ(ArgbAt(big, 0, 0)[0], '\0') << "the rounded corner is transparent";
  std::string dot = ArgbAt(big, 92, 38), top = ArgbAt(big, 10, 40), bottom = ArgbAt(big, 10, 120);
  EXPECT_EQ(static_cast<uint8_t>(dot[0]), 0xff);
  EXPECT_GT(static_cast<uint8_t>(dot[1]), 0xd0) << "red";
  EXPECT_LT(static_cast<uint8_t>(dot[3]), 0x80);
  EXPECT_GT(static_cast<uint8_t>(top[3]), static_cast<uint8_t>(bottom[3])) << "lighter blue at the top";
}

std::string print(GVariant* v) {
  if (!v) return "(none)";
  g_variant_ref_sink(v);
  gchar* text = g_variant_print(v, FALSE);
  std::string out = text;
  g_free(text);
  g_variant_unref(v);
  return out;
}

TEST(DbusMenu, LaysOutItemsCheckboxesAndSeparators) {
  DbusMenu menu;
  uint32_t revision = menu.Revision();
  EXPECT_EQ(menu.Add(MenuEntry::Plain, "Status: snake_case", false), 1);
  EXPECT_EQ(menu.Add(MenuEntry::Checkbox, "Start on boot", true), 2);
  menu.Add(MenuEntry::Separator, "", false);
  EXPECT_EQ(menu.Add(MenuEntry::Plain, "Quit Orvane", false), 4);
  EXPECT_NE(menu.Revision(), revision);

  EXPECT_EQ(print(menu.Layout(0, -1, {})),
            "(0, {'children-display': <'submenu'>}, [<(1, {'label': <'Status: snake__case'>}, @av [])>, "
            "<(2, {'label': <'Start on boot'>, 'toggle-type': <'checkmark'>, 'toggle-state': <1>}, @av [])>, "
            "<(3, {'type': <'separator'>}, @av [])>, <(4, {'label': <'Quit Orvane'>}, @av [])>])");
  // Depth 0: the node alone; a list of names: only those.
  EXPECT_EQ(print(menu.Layout(0, 0, {})), "(0, {'children-display': <'submenu'>}, [])");
  EXPECT_EQ(print(menu.Layout(2, -1, {"toggle-state"})), "(2, {'toggle-state': <1>}, [])");
  EXPECT_EQ(print(menu.Layout(5, -1, {})), "(none)");
  EXPECT_EQ(print(menu.Properties(-1, {})), "(none)");

  // Updates report whether they changed anything; a layout change is only an addition.
  revision = menu.Revision();
  EXPECT_TRUE(menu.SetChecked(2, false));
  EXPECT_FALSE(menu.SetChecked(2, false));
  EXPECT_FALSE(menu.SetChecked(1, true)) << "a plain item has no check mark";
  EXPECT_TRUE(menu.SetTitle(4, "Quit"));
  EXPECT_FALSE(menu.SetTitle(4, "Quit"));
  EXPECT_FALSE(menu.SetTitle(3, "x")) << "a separator has no title";
  EXPECT_FALSE(menu.SetTitle(9, "x"));
  EXPECT_EQ(menu.Revision(), revision);
  EXPECT_EQ(print(menu.Properties(2, {})),
            "{'label': <'Start on boot'>, 'toggle-type': <'checkmark'>, 'toggle-state': <0>}");

  // A hidden item says so; shown again it keeps saying it is visible, so the host hears it.
  EXPECT_FALSE(menu.SetVisible(1, true));
  EXPECT_TRUE(menu.SetVisible(1, false));
  EXPECT_FALSE(menu.SetVisible(3, false)) << "separators stay";
  EXPECT_EQ(print(menu.Properties(1, {})), "{'visible': <false>, 'label': <'Status: snake__case'>}");
  EXPECT_TRUE(menu.SetVisible(1, true));
  EXPECT_EQ(print(menu.Properties(1, {"visible"})), "{'visible': <true>}");
}

TEST(DbusMenu, ASubmenuHoldsItsRadioItemsAtAnyDepth) {
  DbusMenu menu;
  menu.Add(MenuEntry::Plain, "Status", false);
  const ItemId sub = menu.Add(MenuEntry::Submenu, "Laser screen", false);
  EXPECT_EQ(menu.Add(MenuEntry::Radio, "Automatic (DUMMY1)", true, sub), 3);
  menu.Add(MenuEntry::Radio, "DUMMY2 (800x600 at 3200,600)", false, sub);
  menu.Add(MenuEntry::Plain, "Quit Orvane", false, 1);  // not a submenu: goes to the root
  EXPECT_EQ(print(menu.Layout(0, 1, {"label"})),
            "(0, {}, [<(1, {'label': <'Status'>}, @av [])>, <(2, {'label': <'Laser screen'>}, @av [])>, "
            "<(5, {'label': <'Quit Orvane'>}, @av [])>])");
  EXPECT_EQ(print(menu.Layout(sub, -1, {})),
            "(2, {'label': <'Laser screen'>, 'children-display': <'submenu'>}, "
            "[<(3, {'label': <'Automatic (DUMMY1)'>, 'toggle-type': <'radio'>, 'toggle-state': <1>}, @av [])>, "
            "<(4, {'label': <'DUMMY2 (800x600 at 3200,600)'>, 'toggle-type': <'radio'>, 'toggle-state': <0>}, @av [])>])");
  EXPECT_TRUE(menu.SetChecked(4, true));
  EXPECT_FALSE(menu.SetChecked(sub, true)) << "a submenu has no mark";
}

TEST(SessionBus, TheAddressComesFromTheEnvironmentOrTheRuntimeFolder) {
  auto saved = [](const char* name) { return sys::GetEnv(name); };
  auto restore = [](const char* name, const std::optional<std::string>& value) {
    value ? (void)sys::SetEnv(name, *value) : (void)sys::UnsetEnv(name);
  };
  auto savedBus = saved("DBUS_SESSION_BUS_ADDRESS"), savedRuntime = saved("XDG_RUNTIME_DIR");

  char dirTemplate[] = "/tmp/orvane-bus-test.XXXXXX";
  std::string withSocket = mkdtemp(dirTemplate), withFile = withSocket + "/file", empty = withSocket + "/empty";
  // A listening socket named "bus", as a session has it; a plain file of that name is no bus.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string socketPath = withSocket + "/bus";
  socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  mkdir(withFile.c_str(), 0700);
  mkdir(empty.c_str(), 0700);
  close(open((withFile + "/bus").c_str(), O_CREAT | O_WRONLY, 0600));

  struct Case {
    std::optional<std::string> bus, runtime;
    std::string address;
  };
  std::vector<Case> cases = {
      {"unix:path=/run/user/1000/bus", withSocket, "unix:path=/run/user/1000/bus"},
      {"", withSocket, "unix:path=" + withSocket + "/bus"},
      {std::nullopt, withSocket, "unix:path=" + withSocket + "/bus"},
      {std::nullopt, withFile, ""},
      {std::nullopt, empty, ""},
      {std::nullopt, std::nullopt, ""},
      // An address that would start a bus of its own is not used.
      {"autolaunch:", withSocket, ""},
  };
  for (const Case& c : cases) {
    restore("DBUS_SESSION_BUS_ADDRESS", c.bus);
    restore("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(SessionBusAddress(), c.address) << c.bus.value_or("(unset)") << ", " << c.runtime.value_or("(unset)");
  }

  restore("DBUS_SESSION_BUS_ADDRESS", savedBus);
  restore("XDG_RUNTIME_DIR", savedRuntime);
  close(fd);
  std::filesystem::remove_all(withSocket);
}

}  // namespace
}  // namespace orvane::app
