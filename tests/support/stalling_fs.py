#!/usr/bin/python3
"""A FUSE file system holding one regular file, bundle.pem, on a mount that answers reads late
or never, as a network mount whose server is slow or went away: stat and open succeed at once.
Each read asked for first creates the file <marker>, so that a test knows a reader waits now.

    stalling_fs.py <mount point> <marker>                      reads never answer
    stalling_fs.py <mount point> <marker> <file> <seconds>     bundle.pem holds what <file>
                                                               holds, each read answered
                                                               after <seconds>

It stays in the foreground until the mount is unmounted, and then ends, reads waiting or not."""

import errno
import os
import stat
import sys
import threading
import time

import fusepy


class Stalling(fusepy.Operations):
    def __init__(self, marker, content=None, delay=None):
        self.marker = marker
        self.content = content
        self.delay = delay
        self.now = time.time()

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, "st_atime": self.now,
                    "st_mtime": self.now, "st_ctime": self.now}
        if path == "/bundle.pem":
            size = 4096 if self.content is None else len(self.content)
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": size,
                    "st_atime": self.now, "st_mtime": self.now, "st_ctime": self.now}
        raise fusepy.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "bundle.pem"]

    def open(self, path, flags):
        return 0

    def read(self, path, size, offset, fh):
        open(self.marker, "w").close()
        if self.content is None:
            threading.Event().wait()
        time.sleep(self.delay)
        return self.content[offset:offset + size]


if __name__ == "__main__":
    content = delay = None
    if len(sys.argv) > 3:
        with open(sys.argv[3], "rb") as source:
            content = source.read()
        delay = float(sys.argv[4])
    # Reads go through the page cache, as on a network mount: a reader waits for them killably,
    # so that a process whose reader waits can still end.
    fusepy.FUSE(Stalling(sys.argv[2], content, delay), sys.argv[1], foreground=True, nothreads=False)
    # Unmounted: the threads still waiting in read must not keep the process.
    os._exit(0)
