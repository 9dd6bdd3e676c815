# A drag source on DISPLAY that drops onto WINDOW (an id) at 10,10:
#   drag_source.py WINDOW MODE [URIS]
# MODE "drop": offers "text/uri-list" in the message, answers the request
# for the selection with URIS and waits for the drop's end; "vanish": goes
# away after the drop before answering; "many": lists 10^6 types in its
# "XdndTypeList", "text/uri-list" last. Prints "status N" for the target's
# answer to the position and "finished N" when it ends the drop. Gives up
# after 5 seconds (exit 2).
import signal
import sys

from Xlib import X, Xatom, display, protocol

signal.alarm(5)
d = display.Display()
target = d.create_resource_object('window', int(sys.argv[1]))
mode = sys.argv[2]
uris = sys.argv[3].encode() if len(sys.argv) > 3 else b''
atom = d.intern_atom
uri_list, selection = atom('text/uri-list'), atom('XdndSelection')
source = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
source.set_selection_owner(selection, X.CurrentTime)

many = mode == 'many'
if many:
    # In pieces that fit one request each.
    types = atom('XdndTypeList')
    block = [atom('text/plain')] * 50000
    for i in range(20):
        items = block if i < 19 else block[:-1] + [uri_list]
        source.change_property(types, Xatom.ATOM, 32, items, X.PropModeReplace if i == 0 else X.PropModeAppend)


def send(name, data):
    event = protocol.event.ClientMessage(window=target, client_type=atom(name), data=(32, data))
    target.send_event(event)
    d.flush()


def next_message(name):
    while True:
        e = d.next_event()
        if e.type == X.ClientMessage and e.client_type == atom(name):
            return e
        if e.type == X.SelectionRequest:
            answer(e)


def answer(e):
    if mode == 'vanish':
        return
    e.requestor.change_property(e.property, uri_list, 8, uris)
    notify = protocol.event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                            target=e.target, property=e.property)
    e.requestor.send_event(notify)
    d.flush()


send('XdndEnter', [source.id, (5 << 24) | (1 if many else 0), 0 if many else uri_list, 0, 0])
send('XdndPosition', [source.id, 0, (10 << 16) | 10, X.CurrentTime, atom('XdndActionCopy')])
status = next_message('XdndStatus')
print('status', status.data[1][1], flush=True)
send('XdndDrop', [source.id, 0, X.CurrentTime, 0, 0])
if mode == 'vanish':
    source.destroy()
    d.sync()
    sys.exit(0)
finished = next_message('XdndFinished')
print('finished', finished.data[1][1], flush=True)
