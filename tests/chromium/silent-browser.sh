#!/bin/sh
# A browser that starts and never answers on its pipe.
exec /bin/sleep 30
