// The engine's limits on what it reads from outside (a configuration file, the stored
// hosts, settings and history), each with why it is that value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

// A configuration (database) file an import takes: far above what years of history of
// thousands of hosts fill (a run of checks is one row of well under a kilobyte), and small
// enough that its copy beside the database cannot fill a disk by surprise.
inline constexpr int64_t kMaxConfigurationBytes = int64_t{1} << 30;

// A host address, counted as DNS counts a name: the characters of its ASCII form (a label
// beyond ASCII as its "xn--" form, which is what a check looks up), a final dot (the root)
// aside. A DNS name is at most 253 such characters (RFC 1035: 255 octets on the wire, two of
// them the length bytes of the first label and of the root), and every IP address is shorter.
// An address beyond it names no host.
inline constexpr size_t kMaxHostAddressLength = 253;

// The bytes an address may be written with, whatever its ASCII form: each character of that
// form stands for at most nine bytes of UTF-8 typed (a Hangul syllable written as its three
// letters), so no name within kMaxHostAddressLength needs more than about 2,300; a longer text
// can only be padded with characters a look-up leaves out (soft hyphens, variation
// selectors), which no one types. Beyond it an address is too long without being mapped, and
// the start leaves a stored one out, as it costs every paint that shows it.
inline constexpr size_t kMaxHostAddressBytes = 4096;

// The check time-out (TIMEOUT, milliseconds) as the settings dialog offers it, 5 to 120
// seconds: a stored value outside is taken as the nearest end, so that no check waits a
// month and none gives up before a slow server answers.
inline constexpr int32_t kMinTimeoutMs = 5000;
inline constexpr int32_t kMaxTimeoutMs = 120000;

// The check interval (CHECK_INTERVAL, milliseconds) at its shortest, one minute: a stored
// value below it (0 or a negative number too) is taken as it, so that a value an imported
// database holds cannot make the program check its hosts without a pause; a minute still lets
// a test or a user who wants it watch a host closely.
inline constexpr int32_t kMinCheckIntervalMs = 60000;
// The check interval at its longest, 48 hours, the longest the settings dialog offers: a
// stored value beyond it is taken as it, as the dialog shows it, so that no host waits weeks
// for its next check while the dialog says two days.
inline constexpr int32_t kMaxCheckIntervalMs = 172800000;

// What one read of a host's check history holds: the runs the History tab shows at once,
// newest first (older ones a page at a time, on request). A year of daily checks of a host
// that changed every day is three pages; a database holding hundreds of thousands of runs
// for one host costs the window no more than this.
inline constexpr int32_t kHistoryRunsShown = 100;

// A text of a history run (a subject, an error message, a date) as it is read: 16 KiB hold
// thousands of characters, more than the window shows of one fact; a longer text is cut
// there and ends in "…", so it still shows as cut, and a stored text of a megabyte costs
// no more.
inline constexpr int32_t kHistoryTextBytes = 16384;

// The subject alternative names of a history run as they are read: the names of the largest
// certificate a server can send (a 256 KiB handshake message), so that the names a run's
// card counts are those its check saw.
inline constexpr int32_t kHistorySansBytes = 262144;

}  // namespace orv
