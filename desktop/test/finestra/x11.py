#!/usr/bin/env python3
"""What the X server shows, for the window tests.
  x11.py visibili TITOLO          number of mapped top-level windows with that title
  x11.py chiudi TITOLO            asks each such window to close (WM_DELETE_WINDOW)
  x11.py tasti TITOLO alt+u       focuses that window and types the keys (pressed in
                                  order, released backwards); prints how many windows
  x11.py dimensiona TITOLO 900x700  resizes that window (placed at the top left)
  x11.py schermata FILE.png       the whole screen as a PNG
  x11.py vassoio -                a tray for the programs started after it: owns the
                                  system-tray selection until killed (icons are not drawn)"""
import sys

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest


def finestre(d, titolo):
    trovate = []
    for w in d.screen().root.query_tree().children:
        try:
            nome = w.get_full_text_property(d.intern_atom('_NET_WM_NAME')) or w.get_wm_name()
            if nome == titolo and w.get_attributes().map_state == X.IsViewable:
                trovate.append(w)
        except Exception:
            pass
    return trovate


def main():
    d = display.Display()
    comando, argomento = sys.argv[1], sys.argv[2]
    if comando == 'visibili':
        print(len(finestre(d, argomento)))
    elif comando == 'chiudi':
        protocolli = d.intern_atom('WM_PROTOCOLS')
        elimina = d.intern_atom('WM_DELETE_WINDOW')
        for w in finestre(d, argomento):
            evento = protocol.event.ClientMessage(window=w, client_type=protocolli, data=(32, [elimina, X.CurrentTime, 0, 0, 0]))
            w.send_event(evento)
        d.flush()
    elif comando == 'tasti':
        trovate = finestre(d, argomento)
        if trovate:
            trovate[0].set_input_focus(X.RevertToParent, X.CurrentTime)
            codici = [d.keysym_to_keycode(XK.string_to_keysym(t)) for t in sys.argv[3].replace('alt', 'Alt_L').split('+')]
            for c in codici:
                xtest.fake_input(d, X.KeyPress, c)
            for c in reversed(codici):
                xtest.fake_input(d, X.KeyRelease, c)
            d.sync()
        print(len(trovate))
    elif comando == 'dimensiona':
        larghezza, altezza = (int(x) for x in sys.argv[3].split('x'))
        for w in finestre(d, argomento):
            w.configure(x=0, y=0, width=larghezza, height=altezza)
        d.sync()
    elif comando == 'vassoio':
        finestra = d.screen().root.create_window(0, 0, 1, 1, 0, d.screen().root_depth)
        finestra.set_selection_owner(d.intern_atom('_NET_SYSTEM_TRAY_S0'), X.CurrentTime)
        d.flush()
        print('pronto', flush=True)
        while True:
            d.next_event()
    elif comando == 'schermata':
        # The same grab the development phone script reads the link QR with.
        from PIL import ImageGrab
        ImageGrab.grab().save(argomento)
    else:
        sys.exit(f'comando sconosciuto: {comando}')


main()
