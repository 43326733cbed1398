#!/usr/bin/python3
# A browser that answers its first command twice: first with an error reply
# of --long-reply-bytes=N bytes (130 MiB without it, its NUL not counted),
# then with success. A reader that keeps a reply over its cap fails the
# command; one that drops it goes on.
import json
import os
import sys

LONG = 130 << 20
for argument in sys.argv[1:]:
    if argument.startswith("--long-reply-bytes="):
        LONG = int(argument.split("=", 1)[1])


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
            tail = b'"}}'
            send(head + b"x" * (LONG - len(head) - len(tail)) + tail + b"\0")
        send(json.dumps({"id": command["id"], "result": {}}).encode() + b"\0")
