#!/usr/bin/python3
# A Secret Service on the session bus whose one item is locked, which has no default
# collection, and whose prompts (to unlock the item, to create the collection) never
# complete unless dismissed. Prints each call it gets, one a line, for the test.
import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BASE = '/org/freedesktop/secrets'
SERVICE = 'org.freedesktop.Secret.Service'
PROMPT = 'org.freedesktop.Secret.Prompt'
PROPERTIES = 'org.freedesktop.DBus.Properties'
ITEM = BASE + '/collection/login/1'


def say(*words):
    print(' '.join(words), flush=True)


class Prompt(dbus.service.Object):
    def __init__(self, bus, path, empty_result):
        super().__init__(bus, path)
        self.empty_result = empty_result

    @dbus.service.method(PROMPT, in_signature='s')
    def Prompt(self, window_id):
        say('Prompt')

    @dbus.service.method(PROMPT)
    def Dismiss(self):
        say('Dismiss')
        self.Completed(True, self.empty_result)

    @dbus.service.signal(PROMPT, signature='bv')
    def Completed(self, dismissed, result):
        pass


class Service(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, BASE)
        self.bus = bus
        self.prompts = 0

    @dbus.service.method(SERVICE, in_signature='sv', out_signature='vo')
    def OpenSession(self, algorithm, data):
        say('OpenSession', algorithm)
        if algorithm != 'plain':
            raise dbus.exceptions.DBusException('only plain', name='org.freedesktop.DBus.Error.NotSupported')
        return dbus.String('', variant_level=1), dbus.ObjectPath(BASE + '/session/1')

    @dbus.service.method(SERVICE, in_signature='a{ss}', out_signature='aoao')
    def SearchItems(self, attributes):
        say('SearchItems')
        return dbus.Array([], signature='o'), dbus.Array([ITEM], signature='o')

    @dbus.service.method(SERVICE, in_signature='ao', out_signature='aoo')
    def Unlock(self, objects):
        say('Unlock')
        return dbus.Array([], signature='o'), self.prompt(dbus.Array([], signature='o', variant_level=1))

    @dbus.service.method(SERVICE, in_signature='a{sv}s', out_signature='oo')
    def CreateCollection(self, properties, alias):
        say('CreateCollection', alias)
        return dbus.ObjectPath('/'), self.prompt(dbus.ObjectPath('/', variant_level=1))

    def prompt(self, empty_result):
        self.prompts += 1
        path = '%s/prompt/%d' % (BASE, self.prompts)
        Prompt(self.bus, path, empty_result)
        return dbus.ObjectPath(path)

    @dbus.service.method(SERVICE, in_signature='s', out_signature='o')
    def ReadAlias(self, name):
        say('ReadAlias', name)
        return dbus.ObjectPath(BASE + '/collection/login')

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        if interface != SERVICE:
            return dbus.Dictionary({}, signature='sv')
        return dbus.Dictionary({'Collections': dbus.Array([BASE + '/collection/login'], signature='o')},
                               signature='sv')


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
session = dbus.SessionBus()
service = Service(session)
name = dbus.service.BusName('org.freedesktop.secrets', session)
say('ready')
GLib.MainLoop().run()
