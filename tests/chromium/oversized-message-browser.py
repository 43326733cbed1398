#!/usr/bin/python3
# A browser that answers its first command twice: first with an error reply
# longer than any message the plug-in takes, then with success. A reader that
# keeps the long one whole fails the command; one that drops it goes on.
import json
import os

LONG = 130 << 20


def send(data):
    view = memoryview(data)
    while view:
        view = view[os.write(4, view):]


commands = b""
while True:
    got = os.read(3, 65536)
    if not got:
        break
    commands += got
    while b"\0" in commands:
        text, commands = commands.split(b"\0", 1)
        command = json.loads(text)
        if command["id"] == 1:
            head = b'{"id":1,"error":{"code":-1,"message":"'
            send(head + b"x" * (LONG - len(head)) + b'"}}\0')
        send(json.dumps({"id": command["id"], "result": {}}).encode() + b"\0")
