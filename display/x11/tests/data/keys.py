# Presses and releases keys through the XTEST extension of DISPLAY, exactly
# as asked (xdotool presses the first key of a modifier instead of the one
# named): each argument is "down:KEYSYM" or "up:KEYSYM", the keysym by name
# or as 0x... hex. Exits 1 when a keysym has no keycode.
import sys

from Xlib import X, XK, display
from Xlib.ext import xtest

d = display.Display()
for arg in sys.argv[1:]:
    action, name = arg.split(':', 1)
    keysym = int(name, 16) if name.startswith('0x') else XK.string_to_keysym(name)
    keycode = d.keysym_to_keycode(keysym)
    if not keycode:
        sys.exit(1)
    xtest.fake_input(d, X.KeyPress if action == 'down' else X.KeyRelease, keycode)
    d.sync()
