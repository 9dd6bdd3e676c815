# Tries to grab the pointer on the root window of DISPLAY, as another
# client would; exits with the grab status (0 GrabSuccess, 1 AlreadyGrabbed)
# and lets go of a grab it got.
import sys

from Xlib import X, display

d = display.Display()
root = d.screen().root
status = root.grab_pointer(False, X.ButtonPressMask, X.GrabModeAsync, X.GrabModeAsync, X.NONE, X.NONE,
                           X.CurrentTime)
if status == X.GrabSuccess:
    d.ungrab_pointer(X.CurrentTime)
d.sync()
sys.exit(status)
