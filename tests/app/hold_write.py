#!/usr/bin/python3
"""Another program writing an Orvanta database: begins a write transaction on DATABASE large
enough that SQLite has written its rollback journal beside the file and spilled pages of the
transaction into the file itself, touches FOLDER/ready, and holds the transaction until
FOLDER/commit is there ("until told"), or until a second after FOLDER/yes is there ("soon").
Then it commits and prints what its COMMIT said.

Usage: hold_write.py DATABASE soon|until-told FOLDER"""
import os
import sqlite3
import sys
import time


def wait_for(folder, name):
    path = os.path.join(folder, name)
    while not os.path.exists(path):
        time.sleep(0.05)


def main(database, when, folder):
    # Waits for the program's own writes (a start deletes old history) as a program would.
    db = sqlite3.connect(database, timeout=60, isolation_level=None)
    # A page cache this small makes the transaction write its pages into the file as it goes.
    db.execute("PRAGMA cache_size = 10")
    db.execute("BEGIN IMMEDIATE")
    db.execute("INSERT INTO HOST (ADDRESS, ENABLED) VALUES ('other.example', 0)")
    db.execute(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000) "
        "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SANS) "
        "SELECT 1, datetime('now', 'localtime'), datetime('now', 'localtime'), 7, hex(randomblob(1000)) FROM n"
    )
    journal = database + "-journal"
    if not os.path.exists(journal) or os.path.getsize(journal) == 0:
        print("other program: no journal")
        return
    open(os.path.join(folder, "ready"), "w").close()
    if when == "soon":
        wait_for(folder, "yes")
        time.sleep(1)
    else:
        wait_for(folder, "commit")
    try:
        db.execute("COMMIT")
        print("other program: committed")
    except sqlite3.Error as e:
        print("other program: " + str(e))


if __name__ == "__main__":
    main(*sys.argv[1:4])
