#!/usr/bin/python3
"""A tray host on the session bus for the window tests (StatusNotifierItem with dbusmenu).

  sni.py osservatore      owns org.kde.StatusNotifierWatcher, prints "pronto", serves
  sni.py menu             prints the registered item's menu as JSON
  sni.py clicca TESTO     chooses the menu entry with that label
  sni.py attiva           a left click on the icon
"""
import json
import sys

import dbus

OSSERVATORE = 'org.kde.StatusNotifierWatcher'
PERCORSO_OSSERVATORE = '/StatusNotifierWatcher'
PROPRIETA = 'org.freedesktop.DBus.Properties'
ELEMENTO = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'
INTROSPEZIONE = f'''<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
  <interface name="{PROPRIETA}">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{{sv}}" direction="out"/></method>
  </interface>
  <interface name="{OSSERVATORE}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>'''


def osservatore():
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    class Osservatore(dbus.service.Object):
        def __init__(self):
            self.elementi = []
            nome = dbus.service.BusName(OSSERVATORE, bus)
            super().__init__(nome, PERCORSO_OSSERVATORE)
            self._nome = nome

        @dbus.service.method(OSSERVATORE, in_signature='s', out_signature='', sender_keyword='mittente')
        def RegisterStatusNotifierItem(self, servizio, mittente=None):
            # A path alone means an object of the caller's connection.
            elemento = f'{mittente}{servizio}' if servizio.startswith('/') else f'{servizio}/StatusNotifierItem'
            if elemento not in self.elementi:
                self.elementi.append(elemento)
            self.StatusNotifierItemRegistered(elemento)

        @dbus.service.method(OSSERVATORE, in_signature='s', out_signature='')
        def RegisterStatusNotifierHost(self, servizio):
            pass

        @dbus.service.signal(OSSERVATORE, signature='s')
        def StatusNotifierItemRegistered(self, elemento):
            pass

        @dbus.service.signal(OSSERVATORE, signature='')
        def StatusNotifierHostRegistered(self):
            pass

        def _tutte(self):
            return {
                'RegisteredStatusNotifierItems': dbus.Array(self.elementi, signature='s'),
                'IsStatusNotifierHostRegistered': dbus.Boolean(True),
                'ProtocolVersion': dbus.Int32(0),
            }

        # Qt reads the watcher's properties through introspection, which dbus-python does
        # not describe for hand-made properties.
        @dbus.service.method('org.freedesktop.DBus.Introspectable', in_signature='', out_signature='s')
        def Introspect(self):
            return INTROSPEZIONE

        @dbus.service.method(PROPRIETA, in_signature='ss', out_signature='v')
        def Get(self, interfaccia, nome):
            return self._tutte()[nome]

        @dbus.service.method(PROPRIETA, in_signature='s', out_signature='a{sv}')
        def GetAll(self, interfaccia):
            return self._tutte()

    Osservatore()
    print('pronto', flush=True)
    GLib.MainLoop().run()


def elemento():
    bus = dbus.SessionBus()
    oss = bus.get_object(OSSERVATORE, PERCORSO_OSSERVATORE)
    elementi = oss.Get(OSSERVATORE, 'RegisteredStatusNotifierItems', dbus_interface=PROPRIETA)
    if not elementi:
        sys.exit('nessuna icona registrata')
    servizio, percorso = str(elementi[-1]).split('/', 1)
    return bus, servizio, '/' + percorso


def voci():
    bus, servizio, percorso = elemento()
    icona = bus.get_object(servizio, percorso)
    menu = bus.get_object(servizio, icona.Get(ELEMENTO, 'Menu', dbus_interface=PROPRIETA))
    _, (_, _, figli) = menu.GetLayout(0, -1, [], dbus_interface=MENU)
    out = []
    for figlio in figli:
        ident, prop, _ = figlio
        if not prop.get('visible', True):
            continue
        out.append({
            'id': int(ident),
            'testo': str(prop.get('label', '')),
            'tipo': str(prop.get('type', 'standard')),
            'spunta': int(prop['toggle-state']) if prop.get('toggle-type') == 'checkmark' else None,
        })
    return menu, out


def main():
    comando = sys.argv[1]
    if comando == 'osservatore':
        osservatore()
    elif comando == 'menu':
        print(json.dumps(voci()[1]))
    elif comando == 'clicca':
        menu, elenco = voci()
        scelta = [v for v in elenco if v['testo'] == sys.argv[2]]
        if not scelta:
            sys.exit(f'voce assente: {sys.argv[2]}')
        menu.Event(scelta[0]['id'], 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
    elif comando == 'attiva':
        bus, servizio, percorso = elemento()
        bus.get_object(servizio, percorso).Activate(0, 0, dbus_interface=ELEMENTO)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
