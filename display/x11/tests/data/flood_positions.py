# Sends WINDOW (an id) COUNT "XdndPosition" messages at once; each names the
# root window as the drag source, so the answers go nowhere.
import sys

from Xlib import X, display, protocol

d = display.Display()
target = d.create_resource_object('window', int(sys.argv[1]))
count = int(sys.argv[2])
root = d.screen().root
position = d.intern_atom('XdndPosition')
event = protocol.event.ClientMessage(window=target, client_type=position,
                                     data=(32, [root.id, 0, (10 << 16) | 10, X.CurrentTime, 0]))
for _ in range(count):
    target.send_event(event)
d.sync()
