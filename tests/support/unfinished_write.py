#!/usr/bin/python3
"""Another program that dies inside a write transaction, as one killed or crashed does: on
DATABASE (made when missing) it runs SETUP and commits it, then begins a transaction and runs
CHANGE with a page cache so small that SQLite writes the changed pages into the file itself
before any commit, and ends there, without committing or rolling back. Its rollback journal
stays beside the file (a hot journal) with the pages as they were committed; SQLite plays it
back at the next read of the file. With a TRAILER (hex), those bytes are put at the end of the
journal. Prints "no journal" and exits 1 when none was left.

Usage: unfinished_write.py DATABASE SETUP CHANGE [TRAILER]"""
import os
import sqlite3
import sys


def main(database, setup, change, trailer=""):
    db = sqlite3.connect(database, isolation_level=None)
    db.executescript(setup)
    db.execute("PRAGMA cache_size = 2")
    db.executescript("BEGIN; " + change)
    journal = database + "-journal"
    if not os.path.exists(journal) or os.path.getsize(journal) == 0:
        print("no journal")
        sys.stdout.flush()
        os._exit(1)
    if trailer:
        with open(journal, "ab") as f:
            f.write(bytes.fromhex(trailer))
    os._exit(0)


if __name__ == "__main__":
    main(*sys.argv[1:5])
