/* Orvane Server's laser dot on GNOME Shell: a 14x14 red disc in the shell's top chrome,
 * above every window (full-screen ones included), that takes no input, so every click goes
 * to what lies under it. Orvane Server steers it on the session bus:
 *   org.kaltrop.OrvaneLaser at /org/kaltrop/OrvaneLaser, interface org.kaltrop.OrvaneLaser
 *   Place(i x, i y)  shows the dot with its top-left corner at (x, y) on the stage
 *   Hide()           hides it
 *   FullScreenMonitors() -> a(iiii)  the rectangles of the monitors a full-screen window covers
 * The first connection that calls Place owns the dot until it goes away (the dot then hides,
 * so a program that ends or crashes leaves nothing on the screen); calls of other connections
 * meanwhile fail with org.kaltrop.OrvaneLaser.Error.Busy. Any program of the session can
 * still be first: all it can do is show, move and hide a small dot, never read the screen or
 * input. */
const { Gio, GLib, St } = imports.gi;
const Main = imports.ui.main;

const kBusName = 'org.kaltrop.OrvaneLaser';
const kPath = '/org/kaltrop/OrvaneLaser';
const kDotSize = 14;
const kInterface = `<node>
  <interface name="org.kaltrop.OrvaneLaser">
    <method name="Place"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Hide"/>
    <method name="FullScreenMonitors"><arg name="rects" type="a(iiii)" direction="out"/></method>
  </interface>
</node>`;

class LaserDot {
  enable() {
    this._dot = new St.Widget({
      style: `background-color: #ff0000; border-radius: ${kDotSize / 2}px;`,
      width: kDotSize, height: kDotSize, reactive: false, visible: false,
    });
    Main.layoutManager.addTopChrome(this._dot, { affectsInputRegion: false, trackFullscreen: false });
    this._owner = null;
    this._ownerWatch = 0;
    this._dbus = Gio.DBusExportedObject.wrapJSObject(kInterface, this);
    this._dbus.export(Gio.DBus.session, kPath);
    this._name = Gio.bus_own_name(Gio.BusType.SESSION, kBusName, Gio.BusNameOwnerFlags.NONE, null, null, null);
  }

  disable() {
    this._release();
    Gio.bus_unown_name(this._name);
    this._dbus.unexport();
    this._dbus = null;
    this._dot.destroy();
    this._dot = null;
  }

  _release() {
    if (this._ownerWatch) Gio.bus_unwatch_name(this._ownerWatch);
    this._ownerWatch = 0;
    this._owner = null;
    if (this._dot) this._dot.hide();
  }

  // True when `sender` may steer the dot, taking it when nobody owns it.
  _claim(sender, invocation) {
    if (this._owner === sender) return true;
    if (this._owner === null) {
      this._owner = sender;
      this._ownerWatch = Gio.bus_watch_name(Gio.BusType.SESSION, sender, Gio.BusNameWatcherFlags.NONE,
        null, () => this._release());
      return true;
    }
    invocation.return_dbus_error('org.kaltrop.OrvaneLaser.Error.Busy', 'another program steers the laser dot');
    return false;
  }

  PlaceAsync(params, invocation) {
    if (!this._claim(invocation.get_sender(), invocation)) return;
    const [x, y] = params;
    this._dot.set_position(x, y);
    this._dot.show();
    // Above chrome added after it, such as notifications.
    this._dot.get_parent()?.set_child_above_sibling(this._dot, null);
    invocation.return_value(null);
  }

  HideAsync(params, invocation) {
    if (!this._claim(invocation.get_sender(), invocation)) return;
    this._dot.hide();
    invocation.return_value(null);
  }

  FullScreenMonitorsAsync(params, invocation) {
    const rects = Main.layoutManager.monitors
      .filter(m => global.display.get_monitor_in_fullscreen(m.index))
      .map(m => [m.x, m.y, m.width, m.height]);
    invocation.return_value(new GLib.Variant('(a(iiii))', [rects]));
  }
}

function init() {
  return new LaserDot();
}
