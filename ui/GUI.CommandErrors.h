// One error handling for every command the user starts, however it is started (a menu or
// tray item, a key, a double click, a drag, a timer): an error the command raises is shown
// in a message box owned by the window, and the event loop goes on. No exception leaves a
// Qt event handler this way.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace orv {

// Runs Command; an exception it raises is reported through ReportCommandError. A fault of the
// storage is told as "The change cannot be saved: " and what is in the way (StorageFaultText,
// in engine/Core.Storage.h, words it as the check's message does). From the first command on,
// a statement of the window's thread that waits for another program's lock on the database
// shows the busy pointer while it waits (TBusyPointer).
void RunUICommand(QWidget* owner, const std::function<void()>& command);

// The busy pointer over the program's windows while the object lives, for a command that
// keeps the window waiting; nests. Window's thread only.
class TBusyPointer {
public:
  TBusyPointer();
  ~TBusyPointer();
  TBusyPointer(const TBusyPointer&) = delete;
  TBusyPointer& operator=(const TBusyPointer&) = delete;
};

// Shows Message as the error of a command (a critical message box over Owner, titled with
// the translated "Error"), or hands it to the reporter set for tests.
void ReportCommandError(QWidget* owner, const std::string& message);

// Replaces the message box (tests); an empty function restores it.
void SetCommandErrorReporter(std::function<void(QWidget* owner, const std::string& message)> reporter);

}  // namespace orv
