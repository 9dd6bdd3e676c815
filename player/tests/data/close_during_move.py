# Runs the player (the arguments) on DISPLAY, waits until its window shows
# a red pixel (the moving brush), asks the window to close with
# WM_DELETE_WINDOW as a window manager does, and waits at most 10 seconds
# for the player to end. Prints "status N" and the player's output, or
# "no window", "no move" or "still running" (the player is then killed).
import subprocess
import sys
import time

from Xlib import X, display, protocol

player = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
d = display.Display()
root = d.screen().root
delete = d.intern_atom('WM_DELETE_WINDOW')
protocols = d.intern_atom('WM_PROTOCOLS')


def player_window():
    stack = [root]
    while stack:
        w = stack.pop()
        try:
            attrs = w.get_attributes()
            if attrs.map_state == X.IsViewable and delete in (w.get_wm_protocols() or []):
                return w
            stack.extend(w.query_tree().children)
        except Exception:
            pass
    return None


def shows_red(w):
    try:
        g = w.get_geometry()
        img = w.get_image(0, 0, min(g.width, 200), min(g.height, 60), X.ZPixmap, 0xFFFFFFFF)
    except Exception:
        return False
    data = img.data
    for i in range(0, len(data) - 3, 4):
        # ZPixmap at depth 24: blue, green, red, pad.
        if data[i + 2] > 200 and data[i + 1] < 50 and data[i] < 50:
            return True
    return False


def give_up(why):
    player.kill()
    player.wait()
    print(why)
    sys.exit(0)


deadline = time.time() + 15
window = None
while window is None:
    if player.poll() is not None or time.time() > deadline:
        give_up('no window')
    window = player_window()
    time.sleep(0.02)
while not shows_red(window):
    if player.poll() is not None or time.time() > deadline:
        give_up('no move')
    time.sleep(0.02)
event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
window.send_event(event)
d.flush()
try:
    out, _ = player.communicate(timeout=10)
except subprocess.TimeoutExpired:
    give_up('still running')
print('status', player.returncode)
sys.stdout.write(out.decode('latin-1'))
