// Creating and reading entities, beside SQLite at its fastest.

#include <algorithm>
#include <cstring>

#include <sqlite3.h>

#include "bench/comparison.h"
#include "bench/fixture.h"
#include "testkit/files.h"

namespace vyx::bench {
namespace {

/// Parts as blobs by integer key, in one transaction, without journal, syncing or locks.
class Database {
 public:
  explicit Database(const std::string &path) {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // Only the first call is accepted.
    require(sqlite3_open_v2(path.c_str(), &connection_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr));
    execute(
        "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
        "CREATE TABLE parts (id INTEGER PRIMARY KEY, data BLOB); BEGIN");
    insert_ = prepare("INSERT INTO parts VALUES (?, ?)");
    select_ = prepare("SELECT data FROM parts WHERE id = ?");
  }

  // Both statements are finalized first, because sqlite3_close() refuses a connection that still
  // has some, and require() would end the program. The commit happens here, after createAndRead()
  // has taken its figures.
  ~Database() {
    require(sqlite3_finalize(insert_));
    require(sqlite3_finalize(select_));
    execute("COMMIT");
    require(sqlite3_close(connection_));
  }

  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  void createParts(int count) {
    for (int number = 1; number <= count; ++number) {
      const PartData data(number);
      // `next` holds the number of the part before, or 0 for the first, to match the chain that a
      // Model makes by default.
      Blob blob = {.values = {}, .next = number - 1, .name = {}};
      std::ranges::copy(data.values, blob.values);
      std::ranges::copy(data.name, blob.name);
      require(sqlite3_bind_int(insert_, 1, number));
      // SQLITE_STATIC makes SQLite use the blob in place. That holds because the statement is
      // stepped while `blob` is in scope, and the next round binds a new one before stepping
      // again.
      require(sqlite3_bind_blob(insert_, 2, &blob, sizeof blob, SQLITE_STATIC));
      check(sqlite3_step(insert_) == SQLITE_DONE);
      require(sqlite3_reset(insert_));
    }
  }

  void readPart(int number) const {
    require(sqlite3_bind_int(select_, 1, number));
    check(sqlite3_step(select_) == SQLITE_ROW);
    Blob blob;
    // The column's memory is valid only until the statement is stepped or reset, so the blob is
    // copied and checked before the reset. The copy also stands for handing over a whole part.
    std::memcpy(&blob, sqlite3_column_blob(select_, 0), sizeof blob);
    check(isPart(number, blob.values, blob.name));
    // Without the reset, binding the next number would fail with SQLITE_MISUSE.
    require(sqlite3_reset(select_));
  }

 private:
  struct Blob {
    double values[kValueCount];
    int64_t next;
    char name[kNameLength + 1];
  };
  // 48 bytes of values, 8 of `next` and 25 of name make 81, padded to 88 for the alignment of the
  // doubles.
  static_assert(sizeof(Blob) == 88);

  void execute(const char *sql) {
    require(sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr));
  }

  sqlite3_stmt *prepare(const char *sql) {
    sqlite3_stmt *statement = nullptr;
    require(sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr));
    return statement;
  }

  sqlite3 *connection_ = nullptr;
  sqlite3_stmt *insert_ = nullptr;
  sqlite3_stmt *select_ = nullptr;
};

// Works for a Model and a Database alike, as both have createParts() and readPart(). The store
// must be empty; a temporary passed in lives until the call has returned.
template <typename Store>
Measures createAndRead(Store &&store, int count) {
  const auto secondsToRead = [&](const std::vector<int> &numbers) {
    return secondsFor([&] {
      for (const int number : numbers) store.readPart(number);
    });
  };
  const std::vector<int> shuffled = shuffledNumbers(count);
  // Reading in order also goes through a vector, so the two readings differ in nothing but the
  // order of the numbers.
  std::vector<int> ordered = shuffled;
  std::ranges::sort(ordered);
  // Evaluated from left to right, so creation comes first, and the figures match the order of the
  // targets.
  return {secondsFor([&] { store.createParts(count); }), secondsToRead(ordered),
          secondsToRead(shuffled)};
}

}  // namespace

std::vector<Comparison> storageComparisons() {
  return {
      {Table::kSpeed,
       "speed/swapping",
       {{"swapping model: create / SQLite on a file", 0.55},
        {"swapping model: read in order / SQLite on a file", 0.35},
        {"swapping model: read at random / SQLite on a file", 0.6}},
       [](int count) { return createAndRead(Model(), count); },
       [](int count) {
         const testkit::TempDir dir;
         // The database is a temporary, closed at the end of this statement and so before `dir`
         // goes out of scope.
         return createAndRead(Database(dir.path("parts.db")), count);
       }},
      {Table::kSpeed,
       "speed/memory_only",
       {{"memory-only model: create / SQLite in memory", 0.3},
        {"memory-only model: read in order / SQLite in memory", 0.05},
        {"memory-only model: read at random / SQLite in memory", 0.15}},
       [](int count) { return createAndRead(Model(MDA_MEMORY_ONLY), count); },
       [](int count) { return createAndRead(Database(":memory:"), count); }},
  };
}

}  // namespace vyx::bench
