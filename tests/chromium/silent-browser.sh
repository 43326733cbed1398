#!/bin/sh
# A browser that starts and never answers on its pipe.
exec sleep 30
