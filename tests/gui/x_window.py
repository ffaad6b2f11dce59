#!/usr/bin/python3
"""A small X client for the window tests, doing what a user and a window manager do:

  x_window.py find TITLE               waits for the top-level window, prints its id
  x_window.py watch-reveal ID LOG      follows the window until it is visible; fails if it
                                       became visible before LOG showed the page's bootstrap
  x_window.py visible ID               exit 0 when mapped and not transparent
  x_window.py size ID                  prints the window's width and height
  x_window.py close ID                 asks it to close as a window manager does
                                       (WM_PROTOCOLS / WM_DELETE_WINDOW)
  x_window.py click ID X Y             a left click at window point (X, Y)
  x_window.py keys ID KEY...           key presses (X key names, "Control_L+a" style chords)
  x_window.py type ID TEXT             types ASCII text
  x_window.py brightness ID X Y W H    mean brightness (0-255) of a window area
  x_window.py wait-ink ID X Y W H      waits until the area shows dark (text) pixels
  x_window.py wait-brightness ID X Y W H below|above LEVEL
                                       waits until the area's mean brightness passes LEVEL

Debian's python3 carries python3-xlib, hence the interpreter's full path."""

import sys
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

TIMEOUT_S = 20
OPAQUE = 0xFFFFFFFF


def open_display():
    return display.Display()


def window_name(d, window):
    net_name = window.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
    if net_name is not None:
        value = net_name.value
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    return window.get_wm_name() or ""


def find(d, title):
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        for child in d.screen().root.query_tree().children:
            try:
                if window_name(d, child) == title:
                    return child
            except Exception:  # windows come and go while we look
                continue
        time.sleep(0.01)
    sys.exit(f"no window titled {title!r}")


def by_id(d, text):
    return d.create_resource_object("window", int(text, 0))


def opacity(d, window):
    value = window.get_full_property(d.intern_atom("_NET_WM_WINDOW_OPACITY"), X.AnyPropertyType)
    return OPAQUE if value is None else value.value[0]


def state(d, window):
    """'unmapped', 'transparent' (mapped, fully transparent to a compositor) or 'visible'."""
    if window.get_attributes().map_state != X.IsViewable:
        return "unmapped"
    return "transparent" if opacity(d, window) == 0 else "visible"


def watch_reveal(d, window, log):
    seen = []
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        now = state(d, window)
        if not seen or seen[-1] != now:
            seen.append(now)
        if now == "visible":
            with open(log, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if "CPS 页面已连接" not in text:
                sys.exit(f"the window became visible before the page was ready (states: {seen})")
            print(" → ".join(seen))
            return
        time.sleep(0.005)
    sys.exit(f"the window never became visible (states: {seen})")


def close(d, window):
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()


def click(d, window, x, y):
    origin = window.translate_coords(d.screen().root, 0, 0)
    xtest.fake_input(d, X.MotionNotify, x=-origin.x + x, y=-origin.y + y)
    d.sync()
    time.sleep(0.05)
    xtest.fake_input(d, X.ButtonPress, 1)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()


def keycode(d, name):
    code = d.keysym_to_keycode(XK.string_to_keysym(name))
    if code == 0:
        sys.exit(f"no key {name!r}")
    return code


def press(d, chord):
    codes = [keycode(d, name) for name in chord.split("+")]
    for code in codes:
        xtest.fake_input(d, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(d, X.KeyRelease, code)
    d.sync()
    time.sleep(0.03)


def type_text(d, text):
    names = {" ": "space", ".": "period", "-": "minus"}
    for char in text:
        name = names.get(char, char)
        press(d, f"Shift_L+{name}" if char.isupper() else name)


def pixels(window, x, y, w, h):
    """(red, green, blue) of every pixel of the area (a 24- or 32-bit window)."""
    data = window.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data
    return [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]


def brightness(window, area):
    values = pixels(window, *area)
    return sum(sum(p) for p in values) / (3 * len(values))


def wait_ink(window, area):
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        if any(max(p) < 100 for p in pixels(window, *area)):
            return
        time.sleep(0.05)
    sys.exit(f"no text appeared in {area}")


def wait_brightness(window, area, side, level):
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        now = brightness(window, area)
        if (now < level) if side == "below" else (now > level):
            return
        time.sleep(0.05)
    sys.exit(f"the brightness of {area} stayed at {now:.0f}, not {side} {level}")


def main(argv):
    d = open_display()
    command, args = argv[1], argv[2:]
    if command == "find":
        print(hex(find(d, args[0]).id))
    elif command == "watch-reveal":
        watch_reveal(d, by_id(d, args[0]), args[1])
    elif command == "visible":
        sys.exit(0 if state(d, by_id(d, args[0])) == "visible" else 1)
    elif command == "size":
        geometry = by_id(d, args[0]).get_geometry()
        print(geometry.width, geometry.height)
    elif command == "close":
        close(d, by_id(d, args[0]))
    elif command == "click":
        click(d, by_id(d, args[0]), int(args[1]), int(args[2]))
    elif command == "keys":
        for chord in args[1:]:
            press(d, chord)
    elif command == "type":
        type_text(d, args[1])
    elif command == "brightness":
        print(round(brightness(by_id(d, args[0]), [int(v) for v in args[1:5]])))
    elif command == "wait-brightness":
        wait_brightness(by_id(d, args[0]), [int(v) for v in args[1:5]], args[5], float(args[6]))
    elif command == "wait-ink":
        wait_ink(by_id(d, args[0]), [int(v) for v in args[1:5]])
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
