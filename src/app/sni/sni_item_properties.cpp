// The status notifier item's properties, read by the tray host.
#include <string>
#include <vector>

#include "app/sni/sni_state.h"

namespace orvane::app {

// Returns a new variant for GDBus to send. A name matched by none of the tests falls through to
// the empty string.
GVariant* SniTray::State::ItemProperty(const char* name) {
  std::string n = name;
  auto pixmapArray = [](const std::vector<IconPixmap>& images) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    for (const IconPixmap& p : images) {
      // Copies the pixels into the variant, so the reply does not depend on the vector later on. A
      // 22 by 22 image carries 22 * 22 * 4 = 1936 bytes.
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
      g_variant_builder_add(&b, "(ii@ay)", p.width, p.height, bytes);
    }
    return g_variant_builder_end(&b);
  };
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string("orvane");
  if (n == "Title") return g_variant_new_string(kItemTitle);
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  if (n == "IconPixmap") {
    // SetIcon may swap the images from another thread, so the lock lasts until the array is built.
    std::lock_guard lock(mu);
    return pixmapArray(pixmaps);
  }
  if (n == "ToolTip") {
    std::lock_guard lock(mu);
    // The fields are icon name, icon images, title and text; only the title is filled.
    return g_variant_new("(s@a(iiay)ss)", "", pixmapArray({}), tooltip.c_str(), "");
  }
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return pixmapArray({});
  return g_variant_new_string("");  // the icon names and the theme path: none
}

}  // namespace orvane::app
