// Inserting and reading back 100,000 history rows through the database layer, and the same
// statements through the SQLite C API directly, on files with the application's schema; and
// the start's checks of such a file against SQLite's quick check alone.
// The figure that matters is the ratio layer / raw of each pair.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "engine/Common.Types.h"
#include "engine/Core.Storage.h"

namespace orv {
namespace {

// Both sides insert this many rows, the read benchmarks check for it, and it scales
// SetItemsProcessed, so the reported rate is rows per second.
constexpr int kRows = 100000;

// Twenty columns but nineteen parameters: CHECK_COUNT is the literal 1 and has no entry in
// kParams.
const char* const kInsert =
    "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, SUBJECT_CN, ISSUER, "
    "SERIAL_NUMBER, NOT_BEFORE, NOT_AFTER, SANS, FINGERPRINT, KEY_ALGORITHM, KEY_SIZE, SIGNATURE_ALGORITHM, "
    "IS_SELF_SIGNED, TLS_VERSION, CIPHER_SUITE, ERROR_MESSAGE) VALUES (:HOST_ID, :FIRST_SEEN, :LAST_SEEN, 1, "
    ":STATUS, :GRADE, :SUBJECT_CN, :ISSUER, :SERIAL_NUMBER, :NOT_BEFORE, :NOT_AFTER, :SANS, :FINGERPRINT, "
    ":KEY_ALGORITHM, :KEY_SIZE, :SIGNATURE_ALGORITHM, :IS_SELF_SIGNED, :TLS_VERSION, :CIPHER_SUITE, "
    ":ERROR_MESSAGE)";

// The column order is a contract: LayerRecord and BM_ReadHistory_Raw read by position, from
// FIRST_SEEN at 0 to CIPHER_SUITE at 18. Moving a column means changing both; only
// LayerRecordByName is unaffected.
const char* const kSelect =
    "SELECT FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, SUBJECT_CN, FINGERPRINT, ERROR_MESSAGE, ISSUER, "
    "SERIAL_NUMBER, SANS, NOT_BEFORE, NOT_AFTER, KEY_ALGORITHM, KEY_SIZE, SIGNATURE_ALGORITHM, IS_SELF_SIGNED, "
    "TLS_VERSION, CIPHER_SUITE FROM CHECK_HISTORY WHERE HOST_ID = :HOST_ID ORDER BY FIRST_SEEN DESC";

// The parameter names of kInsert in the order the raw side binds them.
const char* const kParams[] = {":HOST_ID", ":FIRST_SEEN", ":LAST_SEEN", ":STATUS", ":GRADE", ":SUBJECT_CN",
                               ":ISSUER", ":SERIAL_NUMBER", ":NOT_BEFORE", ":NOT_AFTER", ":SANS", ":FINGERPRINT",
                               ":KEY_ALGORITHM", ":KEY_SIZE", ":SIGNATURE_ALGORITHM", ":IS_SELF_SIGNED",
                               ":TLS_VERSION", ":CIPHER_SUITE", ":ERROR_MESSAGE"};

// Only the values that need a row of their own; key type, key size, signature algorithm, TLS
// version and cipher suite are literals repeated in both insert functions. Rows() fills it by
// position, so the member order matters.
struct TRow {
  TDateTime Seen;
  int32_t Status;
  std::string Grade, SubjectCN, Issuer, Serial, SANs, Fingerprint, Error;
  TDateTime NotBefore, NotAfter;
};

// Built on the first call and shared by both sides. The insert benchmarks call it once before
// their loops so that building the texts is not timed.
const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = [] {
    std::vector<TRow> out;
    out.reserve(kRows);
    const TDateTime start = EncodeDateTime(2026, 1, 1);
    // Dates count in days, so i / 1440.0 puts the rows one minute apart. The remainders vary the
    // contents: row 55 gets status 6, an empty grade (55 % 5 is 0), issuing CA 1 and the error
    // "timed out" (55 % 11 is 0), while row 56 gets status 0, grade A and no error.
    for (int i = 0; i < kRows; ++i) {
      const std::string n = std::to_string(i);
      out.push_back({start + i / 1440.0, i % 7, i % 5 ? "A" : "", "host" + n + ".example.com",
                     "CN=Example Issuing CA " + std::to_string(i % 3) + ", O=Example, C=DE", "0A1B2C3D" + n,
                     "host" + n + ".example.com, www.host" + n + ".example.com",
                     "ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:" + n, i % 11 ? "" : "timed out",
                     start - 30, start + 60});
    }
    return out;
  }();
  return rows;
}

// One temporary data folder for the process; the layer's database lives in it.
class TBenchFolder {
public:
  TBenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, hence the writable string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
    // Has to be set before the layer first opens its database, which is why LayerDB calls Folder()
    // ahead of DB().
    setenv("XDG_DATA_HOME", FPath.c_str(), 1);
  }
  ~TBenchFolder() {
    // The database is let go before its folder is deleted. The error_code overload below reports a
    // failed removal without throwing, as a destructor must not throw.
    FreeDB();
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  std::filesystem::path FPath;
};

TBenchFolder& Folder() {
  static TBenchFolder folder;
  return folder;
}

// sqlite3_step reports success as SQLITE_ROW or SQLITE_DONE rather than SQLITE_OK, so all three
// pass; any other code throws with the connection's last message.
void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

void RawExec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }

// The raw side: a connection on a copy of the layer's schema with the same settings.
sqlite3* RawDB() {
  // Opened once and shared by the raw insert and read benchmarks.
  static sqlite3* db = [] {
    TOrvantaDB& layer = DB();  // creates the schema file to copy
    const std::string file = (Folder().FPath / "raw.db").string();
    {
      // Held for the copy only; the raw connection is opened after the lock is released.
      TSQLiteLockGuard lock(layer);
      layer.CreateBackup(file, false);
    }
    sqlite3* raw = nullptr;
    Check(sqlite3_open(file.c_str(), &raw), raw);
    // SQLite keeps foreign_keys and synchronous per connection, not in the file, so the copied
    // database does not bring them along.
    RawExec(raw, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA journal_mode = DELETE");
    // Wait up to ten seconds for a locked file instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 10000);
    return raw;
  }();
  return db;
}

// Callers fetch the reference anew for each benchmark, because BM_Start_Layer frees and reopens
// the database and an older reference would not survive that.
TOrvantaDB& LayerDB() {
  (void)Folder();
  TOrvantaDB& db = DB();
  // The static serves as a run-once flag: the host that every history row refers to by HOST_ID 1
  // is inserted on the first call only.
  static const bool hosted = [&] {
    TSQLiteLockGuard lock(db);
    db.ExecSQL("INSERT OR IGNORE INTO HOST (ID, ADDRESS) VALUES (1, 'example.com')");
    return true;
  }();
  (void)hosted;
  return db;
}

// Takes the lock itself; callers that need it for a DELETE release theirs first.
void LayerInsertAll(TOrvantaDB& db) {
  TSQLiteLockGuard lock(db);
  // One transaction around all rows, as on the raw side. A commit for each row would make the
  // figure one of disk writes instead of statement handling.
  db.BeginTrans();
  // The statement is opened once and executed for every row with new parameters, matching the
  // single prepare in RawInsertAll.
  db.OpenQuery(kInsert);
  for (const TRow& r : Rows()) {
    db.SetParamByNameAsInt("HOST_ID", 1);
    db.SetParamByNameAsDateTime("FIRST_SEEN", r.Seen);
    db.SetParamByNameAsDateTime("LAST_SEEN", r.Seen);
    db.SetParamByNameAsInt("STATUS", r.Status);
    db.SetParamByNameAsString("GRADE", r.Grade);
    db.SetParamByNameAsString("SUBJECT_CN", r.SubjectCN);
    db.SetParamByNameAsString("ISSUER", r.Issuer);
    db.SetParamByNameAsString("SERIAL_NUMBER", r.Serial);
    db.SetParamByNameAsDateTime("NOT_BEFORE", r.NotBefore);
    db.SetParamByNameAsDateTime("NOT_AFTER", r.NotAfter);
    db.SetParamByNameAsString("SANS", r.SANs);
    db.SetParamByNameAsString("FINGERPRINT", r.Fingerprint);
    db.SetParamByNameAsString("KEY_ALGORITHM", "RSA");
    db.SetParamByNameAsInt("KEY_SIZE", 2048);
    db.SetParamByNameAsString("SIGNATURE_ALGORITHM", "sha256WithRSAEncryption");
    db.SetParamByNameAsBool("IS_SELF_SIGNED", false);
    db.SetParamByNameAsString("TLS_VERSION", "TLS 1.3");
    db.SetParamByNameAsString("CIPHER_SUITE", "TLS_AES_128_GCM_SHA256");
    db.SetParamByNameAsString("ERROR_MESSAGE", r.Error);
    db.Exec();
  }
  db.FreeQuery();
  db.CommitTrans();
}

// Binds text the way the layer does for the application (empty texts as NULL).
void RawBindText(sqlite3_stmt* s, int index, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call. That is required here: many
  // arguments are temporaries, such as the result of FormatSqlDateTime, which are gone before
  // sqlite3_step runs.
  if (v.empty())
    sqlite3_bind_null(s, index);
  else
    sqlite3_bind_text(s, index, v.c_str(), -1, SQLITE_TRANSIENT);
}

void RawInsertAll(sqlite3* db) {
  RawExec(db, "INSERT OR IGNORE INTO HOST (ID, ADDRESS) VALUES (1, 'example.com')");
  RawExec(db, "BEGIN");
  sqlite3_stmt* s = nullptr;
  Check(sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr), db);
  int p[std::size(kParams)];
  // Names are resolved to SQLite's parameter numbers, which start at 1, once before the loop, so
  // no row pays for a name lookup. p runs parallel to kParams: p[4] is :GRADE and p[18] is
  // :ERROR_MESSAGE, so a change of order there must be followed in the binds below.
  for (size_t i = 0; i < std::size(kParams); ++i) p[i] = sqlite3_bind_parameter_index(s, kParams[i]);
  for (const TRow& r : Rows()) {
    sqlite3_bind_int(s, p[0], 1);
    RawBindText(s, p[1], FormatSqlDateTime(r.Seen));
    RawBindText(s, p[2], FormatSqlDateTime(r.Seen));
    sqlite3_bind_int(s, p[3], r.Status);
    RawBindText(s, p[4], r.Grade);
    RawBindText(s, p[5], r.SubjectCN);
    RawBindText(s, p[6], r.Issuer);
    RawBindText(s, p[7], r.Serial);
    RawBindText(s, p[8], FormatSqlDateTime(r.NotBefore));
    RawBindText(s, p[9], FormatSqlDateTime(r.NotAfter));
    RawBindText(s, p[10], r.SANs);
    RawBindText(s, p[11], r.Fingerprint);
    RawBindText(s, p[12], "RSA");
    sqlite3_bind_int(s, p[13], 2048);
    RawBindText(s, p[14], "sha256WithRSAEncryption");
    sqlite3_bind_int(s, p[15], 0);
    RawBindText(s, p[16], "TLS 1.3");
    RawBindText(s, p[17], "TLS_AES_128_GCM_SHA256");
    RawBindText(s, p[18], r.Error);
    Check(sqlite3_step(s), db);
    // A stepped statement must be reset before it can be bound again. The reset keeps the old
    // bindings, which does no harm because each row binds all nineteen parameters.
    Check(sqlite3_reset(s), db);
  }
  sqlite3_finalize(s);
  RawExec(db, "COMMIT");
}

void BM_InsertHistory_Layer(benchmark::State& state) {
  TOrvantaDB& db = LayerDB();
  (void)Rows();
  for (auto _ : state) {
    LayerInsertAll(db);
    state.PauseTiming();
    TSQLiteLockGuard lock(db);
    // Every iteration must insert into an empty table, or later ones would work on ever larger
    // indexes. The clock is stopped meanwhile, so only the insert counts.
    db.ExecSQL("DELETE FROM CHECK_HISTORY");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InsertHistory_Raw(benchmark::State& state) {
  sqlite3* db = RawDB();
  (void)Rows();
  for (auto _ : state) {
    RawInsertAll(db);
    state.PauseTiming();
    RawExec(db, "DELETE FROM CHECK_HISTORY");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Reads by position in the order of kSelect; the raw loop fills the same fields, so both sides
// build equal records.
TCheckHistoryRecord LayerRecord(TOrvantaDB& db) {
  TCheckHistoryRecord r;
  r.FirstSeen = db.GetFieldAsDateTime(0);
  r.LastSeen = db.GetFieldAsDateTime(1);
  r.CheckCount = db.GetFieldAsInt(2);
  r.Status = CertStatusFromOrdinal(db.GetFieldAsInt(3));
  const std::string grade = db.GetFieldAsString(4);
  // Rows whose number is a multiple of 5 have an empty grade and become GradeUnknown; the others
  // give their first character.
  r.Grade = grade.empty() ? GradeUnknown : grade[0];
  r.SubjectCN = db.GetFieldAsString(5);
  r.Fingerprint = db.GetFieldAsString(6);
  r.ErrorMessage = db.GetFieldAsString(7);
  r.Issuer = db.GetFieldAsString(8);
  r.SerialNumber = db.GetFieldAsString(9);
  r.SANs = db.GetFieldAsString(10);
  r.NotBefore = db.GetFieldAsDateTime(11);
  r.NotAfter = db.GetFieldAsDateTime(12);
  r.KeyAlgorithm = db.GetFieldAsString(13);
  r.KeySize = db.GetFieldAsInt(14);
  r.SignatureAlgorithm = db.GetFieldAsString(15);
  r.IsSelfSigned = db.GetFieldAsBool(16);
  r.TLSVersion = db.GetFieldAsString(17);
  r.CipherSuite = db.GetFieldAsString(18);
  return r;
}

// The same record as LayerRecord with each field looked up by name. The gap between the two
// benchmarks is the price of those lookups, 19 for each row or 1.9 million per iteration.
TCheckHistoryRecord LayerRecordByName(TOrvantaDB& db) {
  TCheckHistoryRecord r;
  r.FirstSeen = db.GetFieldByNameAsDateTime("FIRST_SEEN");
  r.LastSeen = db.GetFieldByNameAsDateTime("LAST_SEEN");
  r.CheckCount = db.GetFieldByNameAsInt("CHECK_COUNT");
  r.Status = CertStatusFromOrdinal(db.GetFieldByNameAsInt("STATUS"));
  const std::string grade = db.GetFieldByNameAsString("GRADE");
  r.Grade = grade.empty() ? GradeUnknown : grade[0];
  r.SubjectCN = db.GetFieldByNameAsString("SUBJECT_CN");
  r.Fingerprint = db.GetFieldByNameAsString("FINGERPRINT");
  r.ErrorMessage = db.GetFieldByNameAsString("ERROR_MESSAGE");
  r.Issuer = db.GetFieldByNameAsString("ISSUER");
  r.SerialNumber = db.GetFieldByNameAsString("SERIAL_NUMBER");
  r.SANs = db.GetFieldByNameAsString("SANS");
  r.NotBefore = db.GetFieldByNameAsDateTime("NOT_BEFORE");
  r.NotAfter = db.GetFieldByNameAsDateTime("NOT_AFTER");
  r.KeyAlgorithm = db.GetFieldByNameAsString("KEY_ALGORITHM");
  r.KeySize = db.GetFieldByNameAsInt("KEY_SIZE");
  r.SignatureAlgorithm = db.GetFieldByNameAsString("SIGNATURE_ALGORITHM");
  r.IsSelfSigned = db.GetFieldByNameAsBool("IS_SELF_SIGNED");
  r.TLSVersion = db.GetFieldByNameAsString("TLS_VERSION");
  r.CipherSuite = db.GetFieldByNameAsString("CIPHER_SUITE");
  return r;
}

// The reader is a template argument, so both variants share this loop and the call target is known
// at compile time.
template <TCheckHistoryRecord (*Read)(TOrvantaDB&)>
void BM_ReadHistory_Layer(benchmark::State& state) {
  TOrvantaDB& db = LayerDB();
  {
    // Emptying the table first makes the count exactly kRows whatever ran before. The block ends
    // the lock before LayerInsertAll takes its own.
    TSQLiteLockGuard lock(db);
    db.ExecSQL("DELETE FROM CHECK_HISTORY");
  }
  LayerInsertAll(db);
  for (auto _ : state) {
    // Lock, query and the building and freeing of the list all fall inside the timing.
    TSQLiteLockGuard lock(db);
    std::vector<TCheckHistoryRecord> list;
    db.OpenQuery(kSelect);
    db.SetParamByNameAsInt("HOST_ID", 1);
    while (db.Next()) list.push_back(Read(db));
    db.FreeQuery();
    if (list.size() != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// A NULL column yields a null pointer, from which a std::string must not be built. Returning an
// empty text also reverses RawBindText, which stores empty texts as NULL.
std::string RawText(sqlite3_stmt* s, int i) {
  const auto* t = sqlite3_column_text(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// Dates are stored as text and parsed back; NULL or text that does not parse gives 0.
TDateTime RawDate(sqlite3_stmt* s, int i) {
  TDateTime value = 0;
  if (sqlite3_column_type(s, i) == SQLITE_NULL || !TryParseSqlDateTime(RawText(s, i), value)) return 0;
  return value;
}

void BM_ReadHistory_Raw(benchmark::State& state) {
  sqlite3* db = RawDB();
  RawExec(db, "DELETE FROM CHECK_HISTORY");
  RawInsertAll(db);
  for (auto _ : state) {
    std::vector<TCheckHistoryRecord> list;
    sqlite3_stmt* s = nullptr;
    // Prepared anew in every iteration, since the layer's loop opens its query each time too.
    Check(sqlite3_prepare_v2(db, kSelect, -1, &s, nullptr), db);
    // kSelect has a single parameter, so its number is 1; the second 1 is the host's ID.
    sqlite3_bind_int(s, 1, 1);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      TCheckHistoryRecord r;
      r.FirstSeen = RawDate(s, 0);
      r.LastSeen = RawDate(s, 1);
      r.CheckCount = sqlite3_column_int(s, 2);
      r.Status = CertStatusFromOrdinal(sqlite3_column_int(s, 3));
      const std::string grade = RawText(s, 4);
      r.Grade = grade.empty() ? GradeUnknown : grade[0];
      r.SubjectCN = RawText(s, 5);
      r.Fingerprint = RawText(s, 6);
      r.ErrorMessage = RawText(s, 7);
      r.Issuer = RawText(s, 8);
      r.SerialNumber = RawText(s, 9);
      r.SANs = RawText(s, 10);
      r.NotBefore = RawDate(s, 11);
      r.NotAfter = RawDate(s, 12);
      r.KeyAlgorithm = RawText(s, 13);
      r.KeySize = sqlite3_column_int(s, 14);
      r.SignatureAlgorithm = RawText(s, 15);
      r.IsSelfSigned = sqlite3_column_int(s, 16) != 0;
      r.TLSVersion = RawText(s, 17);
      r.CipherSuite = RawText(s, 18);
      list.push_back(std::move(r));
    }
    // The loop ends on any code but SQLITE_ROW; this tells the normal SQLITE_DONE from an error
    // halfway through.
    Check(rc, db);
    sqlite3_finalize(s);
    if (list.size() != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The layer's database holding kRows history rows (about 40 MB with the indexes).
const std::string& FullLayerFile() {
  // Filled once for both start benchmarks. The path is kept as a copy, so it stays valid after
  // FreeDB.
  static const std::string file = [] {
    TOrvantaDB& db = LayerDB();
    {
      TSQLiteLockGuard lock(db);
      db.ExecSQL("DELETE FROM CHECK_HISTORY");
    }
    LayerInsertAll(db);
    return db.FileName();
  }();
  return file;
}

// A start on that database: the file opened with every check a start makes before anything
// is written (the schema against this version's, SQLite's quick check of every page) and the
// schema set-up. The reference is SQLite's quick check alone on a connection of its own.
void BM_Start_Layer(benchmark::State& state) {
  const std::string& file = FullLayerFile();
  for (auto _ : state) {
    // Drops the instance left by the previous iteration so that DB() really opens the file again;
    // the time of closing is therefore included.
    FreeDB();
    benchmark::DoNotOptimize(&DB());
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

void BM_Start_Raw(benchmark::State& state) {
  const std::string& file = FullLayerFile();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database that would
    // pass the check.
    Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr), db);
    // One step is enough: an intact file gives the single row "ok", a damaged one starts with a
    // description of a problem.
    Check(sqlite3_step(s), db);
    if (RawText(s, 0) != "ok") state.SkipWithError("damaged");
    sqlite3_finalize(s);
    // Comes after the finalize, as sqlite3_close refuses with SQLITE_BUSY while a statement is
    // still open.
    sqlite3_close(db);
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

BENCHMARK(BM_InsertHistory_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertHistory_Raw)->Unit(benchmark::kMillisecond);
// Name() replaces the generated name, which would contain the template argument, so that this one
// pairs plainly with BM_ReadHistory_Raw.
BENCHMARK(BM_ReadHistory_Layer<LayerRecord>)->Name("BM_ReadHistory_Layer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHistory_Layer<LayerRecordByName>)->Name("BM_ReadHistory_LayerByName")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHistory_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start_Raw)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv
