# Owns the selection "CLIPBOARD" of DISPLAY and offers one type:
#   clipboard_owner.py MODE TYPE FILE
# TARGETS is answered with TARGETS and TYPE; any other target with FILE's
# bytes as TYPE. MODE "answer" answers, "silent" never answers. Prints
# "owned" once it owns the selection and "request TARGET" for each request.
# Ends on SIGTERM or after 10 seconds.
import signal
import sys

from Xlib import X, Xatom, display, protocol

signal.alarm(10)
d = display.Display()
mode, offered = sys.argv[1], sys.argv[2]
with open(sys.argv[3], 'rb') as f:
    data = f.read()
clipboard, targets = d.intern_atom('CLIPBOARD'), d.intern_atom('TARGETS')
offered_atom = d.intern_atom(offered)
window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
window.set_selection_owner(clipboard, X.CurrentTime)
d.sync()
if d.get_selection_owner(clipboard) != window:
    sys.exit(1)
print('owned', flush=True)
while True:
    e = d.next_event()
    if e.type != X.SelectionRequest:
        continue
    print('request', d.get_atom_name(e.target), flush=True)
    if mode == 'silent':
        continue
    if e.target == targets:
        e.requestor.change_property(e.property, Xatom.ATOM, 32, [targets, offered_atom])
    else:
        e.requestor.change_property(e.property, offered_atom, 8, data)
    notify = protocol.event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                            target=e.target, property=e.property)
    e.requestor.send_event(notify)
    d.flush()
